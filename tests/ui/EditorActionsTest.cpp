/*
 * Drives the plugin editor by clicks, drags and hand-run timer ticks, and checks what reaches the
 * parameters, the undo history, the status line and the files on disk. A test opens a window with
 * openEditor, acts on controls found by component ID, then reads the editor's own fields or the
 * processor, which goes on living after a window closes. Because the tests call timerCallback
 * themselves, the number of ticks before a check matters. One test also runs the audio callback on
 * a second thread while windows open and close, and the last one writes a picture of each page to
 * disk.
 */
#include "EditorTestSupport.h"

#include "../plugin/AllocationCounter.h"
#include "../plugin/FileSizeLimit.h"
#include "plugin/FactoryPresets.h"
#include "ui/SoundGrid.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <thread>

using uitest::EditorFixture;
using uitest::pumpMessages;

namespace
{
// A user edit and whether it switches the classic mode over to independent layer processing. A
// row with a parameter is a slider drag to a new value, one without a click.
struct EditRow
{
    const char* control;
    // An empty string, not null, marks a click row, because the loop tests the first character.
    const char* parameter;
    bool switchesLayerMode;
};

const EditRow edits[] = {
    { "l1on", "", false }, { "l2solo", "", false }, { "track", "", true }, { "adsr", "", true },
    { "gainMatch", "", true }, { "delta", "", true }, { "satOn", "", true }, { "compOn", "", true },
    { "clipOn", "", true }, { "limitOn", "", true }, { "CRISP", "", true }, { "TAPE", "", false },
    { "glide", "", false }, { "CLICK", "", true }, { "sound30", "", true }, { "factorySettings", "", false },
    { "level", "l1level", true }, { "transpose", "l1transpose", true }, { "fine", "l1fine", true },
    { "root", "l1root", true }, { "threshold", "threshold", true }, { "ghostGate", "ghostGate", true },
    { "mix", "mix", true }, { "output", "output", true }, { "attack", "l1attack", true },
    { "sustain", "l1sustain", true }, { "tone", "l1tone", true }, { "high", "l1high", true },
    { "satDrive", "satDrive", true }, { "satMix", "satMix", true }, { "compAmt", "compAmt", true },
    { "clipDrive", "clipDrive", true }, { "limitCeil", "limitCeil", true }, { "limitRelease", "limitRelease", true },
    { "shadow", "shadow", false }, { "compRatio", "compRatio", false }, { "compAttack", "compAttack", false },
    { "compRelease", "compRelease", false }, { "pitchHold", "pitchHold", false }, { "pitchSmooth", "pitchSmooth", false },
    { "bendRange", "bendRange", false },
};

juce::String readText (const juce::File& file) { return file.loadFileAsString(); }

// A short mono tone to import as a one-shot.
juce::File writeOneShot (const juce::File& wav)
{
    juce::WavAudioFormat format;
    // The writer takes ownership of the stream and closes it when destroyed at the end of the
    // function, so the WAV header is complete before the caller reads the file. FileOutputStream
    // appends to a file that already exists, so pass a name that is not in use yet.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 1, 16, {}, 0));
    // 4800 samples at 48 kHz last 0.1 s, and 0.05 radians a sample give a tone of about 382 Hz.
    juce::AudioBuffer<float> audio (1, 4800);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return wav;
}
} // namespace

TEST_F (EditorFixture, EveryEditIsOneUndoStep)
{
    auto& e = openEditor();
    e.selectLayer (0);
    for (const auto& row : edits)
    {
        SCOPED_TRACE (row.control);
        // Earlier rows may have changed these. Without the reset, a row that turns layerMode on
        // would leave it on for the false rows after it.
        processor->setParameterValue ("layerMode", 0.0f);
        processor->setParameterValue ("l1character", 0.0f);
        processor->setParameterValue ("pitchSmooth", 150.0f);  // so FACTORY SETTINGS has something to restore
        // Closes the setup off before the steps are counted, so the edit has to open a step of its
        // own instead of merging with these changes.
        processor->commitParameterChanges();
        processor->undoManager.beginNewTransaction();
        const int before = undoSteps();

        if (*row.parameter == 0)
        {
            click (row.control);
        }
        else
        {
            auto* parameter = processor->parameters.getParameter (row.parameter);
            // Aims at the other side of the range, so the value moves by at least 0.3 of it: 0.5
            // goes to 0.2, and 0.49 goes to 0.8. The tolerance of 0.05 leaves room for slider
            // steps and whole pixels, yet a drag that moved nothing still fails.
            const float target = parameter->getValue() < 0.5f ? 0.8f : 0.2f;
            drag (row.control, parameter->convertFrom0to1 (target));
            EXPECT_NEAR (parameter->getValue(), target, 0.05f);
        }

        // No new step would mean the edit cannot be undone; two would mean that the layerMode
        // switch was recorded apart from the edit that caused it.
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_EQ (raw ("layerMode") > 0.5f, row.switchesLayerMode);
    }

    // The step undoes as a whole.
    processor->setParameterValue ("l1sustain", 40.0f);
    click ("PAD");
    e.timerCallback();
    click ("undo");
    EXPECT_NEAR (raw ("l1sustain"), 40.0f, 0.01f);
}

TEST_F (EditorFixture, UndoAndRedoFollowTheHistory)
{
    auto& e = openEditor();
    e.timerCallback();
    // Opening the window must not leave an undo step behind.
    EXPECT_FALSE (find ("undo").isEnabled());
    click ("HAZE");
    e.timerCallback();
    EXPECT_TRUE (find ("undo").isEnabled());
    EXPECT_FALSE (find ("redo").isEnabled());
    click ("undo");
    e.timerCallback();
    e.timerCallback();
    EXPECT_FALSE (find ("undo").isEnabled());
    EXPECT_TRUE (find ("redo").isEnabled());
}

TEST_F (EditorFixture, TheRefreshLightsWhatTheParametersSay)
{
    auto& e = openEditor();
    // These values are set before the switch to slot B and checked after it, so the test also
    // relies on the switch leaving them in place.
    processor->setParameterValue ("satMode", 2.0f);
    processor->setParameterValue ("pitchMode", 0.0f);
    processor->setParameterValue ("l1character", 1.0f);
    processor->setParameterValue ("l2on", 0.0f);
    processor->switchSlot (1);
    e.selectLayer (0);
    e.timerCallback();

    EXPECT_TRUE (find<juce::Button> ("TUBE").getToggleState());
    EXPECT_FALSE (find<juce::Button> ("SOFT").getToggleState());
    EXPECT_TRUE (find<juce::Button> ("classic").getToggleState());
    EXPECT_TRUE (find<juce::Button> ("CRISP").getToggleState());
    EXPECT_EQ (find<juce::Button> ("l2on").getButtonText(), "OFF");
    EXPECT_TRUE (find<juce::Button> ("slotB").getToggleState());
    EXPECT_FALSE (find<juce::Button> ("slotA").getToggleState());
    EXPECT_FALSE (find ("user").isEnabled());  // no one-shot imported
    EXPECT_EQ (find<juce::Button> ("presetName").getButtonText(), processor->getProgramName (processor->getCurrentProgram()));
}

TEST_F (EditorFixture, StatusMessagesLastTheirLifetimeOnEveryPage)
{
    auto& e = openEditor();
    for (const int page : { 0, 1 })
    {
        e.showPage (page);
        // A lifetime of 60 lasts 120 ticks, so statusTicks falls by one per two ticks, on FX just
        // as on LAYERS, although FX does a full update half as often.
        e.setStatus ("hello", 60);
        int ticks = 0;
        // The cap ends the loop if the countdown stalls, so the test fails instead of hanging.
        while (e.statusTicks > 0 && ticks < 1000)
        {
            e.timerCallback();
            ++ticks;
        }
        EXPECT_NEAR (ticks, 120, 1) << page;  // two seconds at 60 ticks a second
    }

    // Histories advance on every full update: each tick on LAYERS, every second one on FX.
    for (const auto& [page, expected] : { std::pair { 0, 60 }, std::pair { 1, 30 } })
    {
        e.showPage (page);
        const int start = e.historyIndex;
        for (int i = 0; i < 60; ++i)
            e.timerCallback();
        // The index runs round a ring, so the length is added before the modulo to keep the
        // difference positive after a wrap: from length - 10 to 50 is still 60 steps. This needs a
        // historyLength above 60.
        EXPECT_EQ ((e.historyIndex - start + TindralEditor::historyLength) % TindralEditor::historyLength, expected);
    }
}

TEST_F (EditorFixture, SavingAndLoadingPresetsReportTheOutcome)
{
    auto& e = openEditor();
    // The .txt ending is replaced, not added to, so the file, the status text and the stored name
    // agree on "kick".
    e.savePresetTo (folder.getChildFile ("kick.txt"));
    EXPECT_TRUE (folder.getChildFile ("kick.tdrpreset").existsAsFile());
    EXPECT_EQ (e.statusText, "Saved kick");
    EXPECT_EQ (e.statusTicks, 90);
    EXPECT_EQ (processor->parameters.state[stateKeys::userPresetName].toString(), "kick");

    // A path below a regular file cannot be created, which makes the save fail without touching
    // permissions.
    e.savePresetTo (folder.getChildFile ("kick.tdrpreset").getChildFile ("inside-a-file"));
    EXPECT_EQ (e.statusText, "Preset could not be saved");

    e.loadPresetFrom (folder.getChildFile ("missing.tdrpreset"));
    EXPECT_EQ (e.statusText, "Preset could not be loaded");
    e.loadPresetFrom (folder.getChildFile ("kick.tdrpreset"));
    EXPECT_EQ (e.statusText, "Preset loaded");
}

TEST_F (EditorFixture, ImportReportsTheProcessorsAnswer)
{
    auto& e = openEditor();
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    e.importOneShot (1, broken);
    // A second import straight through the processor yields the expected text, so its wording is
    // not fixed here. The processor answers a successful import with an empty string.
    EXPECT_EQ (e.statusText, processor->importSample (1, broken));
    EXPECT_EQ (e.statusTicks, 150);

    e.importOneShot (1, writeOneShot (folder.getChildFile ("hit.wav")));
    EXPECT_EQ (e.statusText, "Imported hit.wav into layer 2");
    e.selectLayer (1);
    e.timerCallback();
    EXPECT_TRUE (find ("user").isEnabled());
}

// The layer buttons paint every layer's one-shot name: a restore that swaps only another layer's
// one-shot, its sound settings unchanged, must repaint them.
TEST_F (EditorFixture, ARestoreThatSwapsAnotherLayersOneShotRepaintsItsName)
{
    // The state is captured between two imports into the same layer, so it holds the first name
    // while the processor has moved on to the second.
    ASSERT_EQ (processor->importSample (1, writeOneShot (folder.getChildFile ("first.wav"))), "");
    juce::MemoryBlock withFirst;
    processor->getStateInformation (withFirst);
    ASSERT_EQ (processor->importSample (1, writeOneShot (folder.getChildFile ("second.wav"))), "");

    auto& e = openEditor();
    e.selectLayer (0);
    // The call compares the values with those it saw last and remembers the new ones. The first
    // call takes in the current state and the second proves it has settled; otherwise the true
    // after the restore could stem from opening the window.
    e.layersShownValuesChanged();
    EXPECT_FALSE (e.layersShownValuesChanged());

    processor->setStateInformation (withFirst.getData(), (int) withFirst.getSize());
    ASSERT_EQ (processor->getSampleName (1), "first");
    EXPECT_TRUE (e.layersShownValuesChanged());
    EXPECT_FALSE (e.layersShownValuesChanged());
}

TEST_F (EditorFixture, DialogResultsAfterTheEditorClosedAreDropped)
{
    auto& e = openEditor();
    int delivered = 0;
    const auto count = [&delivered] (TindralEditor&, const juce::File&) { ++delivered; };

    // A SafePointer turns null when its component is deleted, so the delivery can tell that the
    // editor is gone.
    juce::Component::SafePointer<TindralEditor> open (&e);
    deliverChooserResult (open, {}, count);  // cancelled
    EXPECT_EQ (delivered, 0);
    deliverChooserResult (open, folder.getChildFile ("a.tdrpreset"), count);
    EXPECT_EQ (delivered, 1);

    // A real dialog left open while the window closes.
    e.showSaveDialog();
    e.showLoadDialog();  // replaces the first
    // Pumping before the reset lets the dialog open, and pumping after it runs callbacks that
    // arrive late. From the reset on, e is a dangling reference; go through open instead.
    pumpMessages();
    editor.reset();
    pumpMessages();
    deliverChooserResult (open, folder.getChildFile ("a.tdrpreset"), count);
    EXPECT_EQ (delivered, 1);
}

TEST_F (EditorFixture, TooltipSwitchIsStoredWithTheUserSettings)
{
    const auto settings = processor->userSettingsFile();
    auto& e = openEditor();
    EXPECT_TRUE (find<juce::Button> ("tooltips").getToggleState());
    EXPECT_EQ (e.tooltipDelay, 650);

    click ("tooltips");
    EXPECT_EQ (e.tooltipDelay, 1000000);
    EXPECT_TRUE (readText (settings).contains ("tooltips=\"0\""));

    // Saving the defaults keeps the switch beside the eight settings and the theme.
    ASSERT_TRUE (processor->saveUserDefaults());
    // The switch and the defaults share one file, so saving the defaults has to carry the switch
    // over.
    const auto saved = juce::parseXML (settings);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("tooltips"), "0");
    for (auto* id : TindralProcessor::settingIds)
        EXPECT_TRUE (saved->hasAttribute (id)) << id;
    EXPECT_TRUE (saved->hasAttribute ("theme"));

    auto& reopened = openEditor();
    EXPECT_FALSE (find<juce::Button> ("tooltips").getToggleState());
    EXPECT_EQ (reopened.tooltipDelay, 1000000);

    // A damaged file leaves tips on and is replaced by a fresh document when the switch is used.
    settings.replaceWithText ("<TindralSettings tooltips=");
    // The cut-off text does not parse and counts as no stored choice, so the click finds tips on
    // and stores them as off.
    openEditor();
    EXPECT_TRUE (find<juce::Button> ("tooltips").getToggleState());
    click ("tooltips");
    const auto rewritten = juce::parseXML (settings);
    ASSERT_NE (rewritten, nullptr);
    EXPECT_EQ (rewritten->getTagName(), "TindralSettings");
    EXPECT_EQ (rewritten->getStringAttribute ("tooltips"), "0");
}

TEST_F (EditorFixture, SettingsPageCommands)
{
    openEditor();
    processor->setParameterValue ("pitchHold", 90.0f);
    processor->setParameterValue ("mix", 40.0f);
    click ("factorySettings");
    EXPECT_NEAR (raw ("pitchHold"), 35.0f, 0.01f);
    EXPECT_NEAR (raw ("mix"), 40.0f, 0.01f);  // only the pitch settings
    EXPECT_EQ (editor->statusText, "Pitch and MIDI OUT settings back to factory (your saved default is kept)");

    click ("saveDefault");
    EXPECT_EQ (editor->statusText, "Saved: new Tindral instances start with these settings");
    EXPECT_TRUE (processor->userSettingsFile().existsAsFile());
}

// On a disk that takes nothing more, every save the editor makes says so in the status line.
TEST_F (EditorFixture, FailedSavesReachTheStatusLine)
{
    auto& e = openEditor();
    // The limit starts after openEditor, so opening the window does not run under it.
    TINDRAL_LIMIT_FILE_SIZE (limit, 8);
    const std::pair<std::function<void()>, const char*> saves[] = {
        { [&] { click ("saveDefault"); }, "Your default could not be saved" },
        { [&] { click ("tooltips"); }, "The tooltip setting could not be saved" },
        { [&] { click ("favourite"); }, "Favourites could not be saved" },
        { [&] { e.chooseZoom (125); }, "The zoom could not be saved for new windows" },
        { [&] { e.savePresetTo (folder.getChildFile ("kick")); }, "Preset could not be saved" },
    };
    for (const auto& [save, message] : saves)
    {
        // A save that reports nothing then shows as an empty text, not as the previous row's
        // message.
        e.setStatus ({}, 0);
        save();
        EXPECT_EQ (e.statusText, message);
    }
}

TEST_F (EditorFixture, OpeningAndClosingWhileAudioRunsLeaksNothingAndNeverStallsTheAudio)
{
    processor->prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    // Written by the audio thread and read here after join, which orders the two accesses, so it
    // needs no atomic.
    realtime::Counts audioCounts;
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Counting starts once the buffer is built, because that allocation belongs to the setup
        // and not to the callback.
        realtime::begin();
        while (running)
        {
            // processBlock works in place, so the input is written afresh for each block: a click
            // of 0.9 every 64 samples on both channels.
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, (i % 64) == 0 ? 0.9f : 0.0f), buffer.setSample (1, i, buffer.getSample (0, i));
            processor->processBlock (buffer, midi);
            ++blocks;
        }
        audioCounts = realtime::end();
    });

    const auto cycle = [this]
    {
        auto& e = openEditor();
        e.timerCallback();
        e.showPage (TindralEditor::fxPage);
        e.timerCallback();
        (void) e.createComponentSnapshot (e.getLocalBounds());
        pumpMessages();
        editor.reset();
        pumpMessages();
    };

    // The first windows fill caches that stay for good (glyphs, fonts, images); after them a
    // window that left anything behind would add its whole size (hundreds of kilobytes) each time.
    for (int i = 0; i < 10; ++i)
        cycle();
    const auto heapBefore = realtime::heapInUse();
    for (int i = 0; i < 40; ++i)
        cycle();
    const auto heapAfter = realtime::heapInUse();

    running = false;
    audio.join();
    // The zero counts below prove something only if blocks were really processed.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (audioCounts.allocations, 0);
    EXPECT_EQ (audioCounts.locks, 0);
    // Subtracting as doubles gives a negative number if the heap shrank, where an unsigned type
    // would wrap round. One MiB over 40 windows allows about 26 KB each.
    EXPECT_LT ((double) heapAfter - (double) heapBefore, 1024.0 * 1024.0);
}

TEST_F (EditorFixture, PagesRenderToSnapshots)
{
    const juce::File snapshots (TINDRAL_SNAPSHOT_DIR);
    snapshots.createDirectory();
    auto& e = openEditor();
    const char* const names[] = { "layers", "fx", "settings" };
    for (int page = 0; page < 3; ++page)
    {
        e.showPage (page);
        e.timerCallback();
        // Two ticks, because FX does its full update on every second one.
        e.timerCallback();
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1120);

        // The header band and the panels differ from the plain background.
        EXPECT_NE (image.getPixelAt (560, 20), image.getPixelAt (560, 790));

        const auto file = snapshots.getChildFile (juce::String (names[page]) + ".png");
        // FileOutputStream would otherwise append to the picture of an earlier run.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
