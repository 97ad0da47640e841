// The SETTINGS page: pitch tracking, the user's defaults, the preset folder and tooltips.
#include "ui/PluginEditor.h"

#include "ui/NoteNames.h"

#include <cmath>

namespace
{
constexpr int settings = TindralEditor::settingsPage;
constexpr auto plain = UndoStep::plain;

// Each row's y must match its caption's y in sliderCaptions, since the captions are painted
// separately by paintSettingsPage: NOTE HOLD sits at 254 in both tables. The last row ends at 470
// + 24 = 494, which is also where modeTextArea ends.
const SliderSpec pitchSliders[] = {
    { "pitchHold", false, settings, { 170, 254, 368, 24 }, SliderKind::linear, plain, "Note hold",
      "NOTES mode: how far (cents) past the half-tone the input must move before a new note counts. Higher = vibrato and slides never jump notes." },
    { "pitchGlide", false, settings, { 170, 290, 368, 24 }, SliderKind::linear, plain, "Note glide",
      "NOTES mode: glide time from one detected note to the next. 0 = jump (tight sync)." },
    { "pitchSmooth", false, settings, { 170, 326, 368, 24 }, SliderKind::linear, plain, "Smoothing",
      "GLIDE mode: how slowly the layers follow pitch changes. 0 = instant." },
    { "pitchSens", false, settings, { 170, 362, 368, 24 }, SliderKind::linear, plain, "Sensitivity",
      "How sure the tracker must be before it accepts a pitch. Lower = only clean notes, higher = also noisy / breathy notes." },
    { "pitchLow", false, settings, { 170, 398, 368, 24 }, SliderKind::linear, plain, "Lowest note",
      "Lowest note the tracker looks for. Raise it to stop octave-down errors on leads." },
    { "pitchHigh", false, settings, { 170, 434, 368, 24 }, SliderKind::linear, plain, "Highest note",
      "Highest note the tracker looks for. Lower it to stop octave-up errors on basses." },
    { "bendRange", false, settings, { 170, 470, 368, 24 }, SliderKind::linear, plain, "MIDI bend",
      "MIDI pitch-bend range in semitones (VST3 MIDI input)." },
};

// One choice in a button row, used for both the pitch modes and the MIDI output modes. It holds no
// value: a choice's position in its array is what gets written to the parameter.
struct PitchMode
{
    const char* id;
    const char* text;
    const char* tooltip;
};
// These captions are fixed text in paintSettingsFrame, not rows of sliderCaptions. The two channel
// sliders share one line: the first ends at 280, the NOTE CHANNEL caption runs from 296 to 402 and
// the second slider starts at 408.
const SliderSpec midiOutSliders[] = {
    { "midiHitNote", false, settings, { 150, 652, 388, 22 }, SliderKind::linear, plain, "Hit note",
      "The note each hit sends (C2 = 36, the kick most drum samplers answer to; 38 for a snare)." },
    { "midiHitChannel", false, settings, { 150, 682, 130, 22 }, SliderKind::linear, plain, "Hit channel",
      "The MIDI channel of the hits (10 = the drum channel)." },
    { "midiNoteChannel", false, settings, { 408, 682, 130, 22 }, SliderKind::linear, plain, "Note channel",
      "The MIDI channel of the followed notes and their pitch bends (bend range = MIDI BEND)." },
};

// The order is the meaning: clicking BOTH writes 3 to midiOut. Inserting or reordering entries
// changes what each button sets.
constexpr PitchMode midiOutModes[] = {
    { "midiOff", "OFF", "No MIDI output" },
    { "midiHits", "HITS", "One note per hit on the hit channel, with the hit's velocity: route it to a drum sampler" },
    { "midiNotes", "NOTES", "The notes the pitch tracker follows on the note channel (with pitch bends in CLASSIC and GLIDE)" },
    { "midiBoth", "BOTH", "Hits and notes, each on its own channel" },
};

// The order must agree with pitchModeTexts and with the painting code, which takes 0 as classic, 1
// as glide and 2 as notes.
constexpr PitchMode pitchModes[] = {
    { "classic", "CLASSIC", "The 1.2 tracker (old sessions open in this mode, so they sound as they did)" },
    { "glide", "GLIDE", "Free pitch: follows slides and vibrato, smoothed by SMOOTHING" },
    { "notes", "NOTES  /  SYNC",
      "Recognises the notes in the audio, holds each note perfectly in tune (with the source's own tuning) and retriggers the layers on every new note" },
};
} // namespace

void TindralEditor::buildSettingsPage()
{
    // A row of buttons, each setting one choice of a parameter; the first's bounds, then a step.
    const auto addChoiceRow = [this] (const auto& choices, auto& buttons, const char* parameterId,
                                      juce::Rectangle<int> first, int step)
    {
        // The count comes from the choices array, so the buttons array passed in needs at least as
        // many places.
        for (int i = 0; i < (int) std::size (choices); ++i)
        {
            const auto& choice = choices[(size_t) i];
            // The returned button's address is kept, so the page's other code can reach it by the
            // same index as its choice.
            buttons[(size_t) i] = &addButton ({ choice.id, choice.text, first.translated (step * i, 0), settings,
                                                ButtonKind::plain, choice.tooltip });
            // i and parameterId are captured by value because the handler runs long after this
            // loop and the helper are gone. The id pointer stays valid since the callers pass
            // string literals.
            buttons[(size_t) i]->onClick = [this, i, parameterId]
            {
                beginUndoStep (UndoStep::plain);
                // The index goes in as a plain number, not scaled to 0..1; the painting code reads
                // pitchMode back through raw() and casts it to int.
                setParam (parameterId, (float) i);
            };
        }
    };

    // Buttons 166 wide at a step of 172 leave gaps of 6; the third runs from 376 to 542.
    addChoiceRow (pitchModes, pitchModeButtons, "pitchMode", { 32, 150, 166, 34 }, 172);
    for (const auto& row : pitchSliders)
        addSlider (row);

    // Four buttons 122 wide at a step of 128, again with gaps of 6; the last runs from 416 to 538.
    addChoiceRow (midiOutModes, midiOutButtons, "midiOut", { 32, 618, 122, 24 }, 128);
    for (const auto& row : midiOutSliders)
        addSlider (row);

    addButton ({ "saveDefault", "SAVE AS MY DEFAULT", { 580, 560, 250, 30 }, settings, ButtonKind::plain,
                 "Pitch and MIDI OUT settings + theme become the start point of every new Tindral (saved on this computer, not in the project)" })
        .onClick = [this]
    {
        if (processor.saveUserDefaults())
            setStatus ("Saved: new Tindral instances start with these settings", 120);
        else
            setStatus ("Your default could not be saved", 120);
    };
    addButton ({ "factorySettings", "FACTORY SETTINGS", { 838, 560, 250, 30 }, settings }).onClick = [this] { restoreFactorySettings(); };
    addButton ({ "openPresetFolder", "OPEN PRESET FOLDER", { 580, 598, 250, 30 }, settings }).onClick = [this] { revealPresetFolder(); };

    tooltipsToggle = &addButton ({ "tooltips", "TOOLTIPS", { 838, 598, 250, 30 }, settings, ButtonKind::status });
    // The handler reads the button's state and does not flip it, so it relies on the state having
    // changed before onClick runs.
    tooltipsToggle->onClick = [this]
    {
        const bool enabled = tooltipsToggle->getToggleState();
        // The delay is set before saving, so the choice takes effect in this editor even when it
        // cannot be stored. Switching off is done with a delay value; the tooltips themselves stay
        // attached.
        setTooltipDelay (enabled ? tooltipDelayMs : tooltipsNeverMs);
        if (! processor.saveTooltipsEnabled (enabled))
            setStatus ("The tooltip setting could not be saved", 120);
    };
}

void TindralEditor::restoreFactorySettings()
{
    // Opened once before the loop rather than per parameter, so that the whole reset belongs to
    // one step.
    beginUndoStep (UndoStep::plain);
    // An id without a matching parameter yields null and is passed over, and the rest are still
    // reset.
    for (auto* id : TindralProcessor::settingIds)
        if (auto* parameter = processor.parameters.getParameter (id))
        {
            // The begin and end calls bracket the change so a host recording automation sees one
            // complete gesture per parameter. getDefaultValue is already in the 0..1 range that
            // setValueNotifyingHost expects.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    setStatus ("Pitch and MIDI OUT settings back to factory (your saved default is kept)", 120);
}

void TindralEditor::revealPresetFolder()
{
    const auto folder = processor.userPresetFolder();
    // An existing folder is left as it is, so this can run on every click; it gives revealToUser a
    // folder to show.
    folder.createDirectory();
    folder.revealToUser();
}

//==============================================================================
// Painting: the tracker's explanations, the live note and the pitch history.

namespace
{
// Indexed directly by the mode, so it needs an entry for each of 0, 1 and 2, in the order of
// pitchModes.
const char* const pitchModeTexts[] = {
    "CLASSIC: the 1.2 tracker. Old sessions open here so they sound exactly as before.",
    "GLIDE: free pitch - follows slides and vibrato. SMOOTHING sets how calmly.",
    "NOTES / SYNC: finds every note in the audio, holds it perfectly in tune (with the source's own tuning)\n"
    "and retriggers the layers on each new note, so they move in sync with the melody.",
};

// Captions of the settings that matter in the current mode are bright, the others faded.
struct SliderCaption
{
    const char* text;
    int y;
    bool inClassic, inGlide, inNotes;
};
constexpr SliderCaption sliderCaptions[] = {
    { "NOTE HOLD", 254, false, false, true },   { "NOTE GLIDE", 290, false, false, true },
    { "SMOOTHING", 326, false, true, false },   { "SENSITIVITY", 362, false, true, true },
    { "LOWEST NOTE", 398, false, true, true },  { "HIGHEST NOTE", 434, false, true, true },
    { "MIDI BEND", 470, true, true, true },
};

// An octave is 160 pixels, so the roll spans one octave either way: 350 - 160 = 190 and 350 + 160
// = 510 are exactly the top and bottom of historyBox. Change one and the others must follow.
constexpr float rollCentreY = 350.0f, rollPixelsPerSemitone = 160.0f / 12.0f;
// The plot starts 34 pixels inside the box, leaving room for the note names, which are 30 wide
// from 584. It ends at 1082, 6 short of the box's right edge.
constexpr float rollLeft = 614.0f, rollWidth = 468.0f;
const juce::Rectangle<int> historyBox { 580, 190, 508, 320 };

// Used as a repaint test, so it must enclose everything drawn under it: text from 192, last
// caption down to 494.
const juce::Rectangle<int> modeTextArea { 32, 192, 508, 302 };  // the mode's text and the captions it fades
const juce::Rectangle<int> liveNoteArea { 580, 136, 510, 40 };
const juce::Rectangle<int> historyCaptionArea { 580, 512, 508, 12 };

// The string has a 1 at each black key, counted from C. Adding 12 before the second remainder
// keeps the index in range for negative notes: -1 gives 11, a B, which is white.
bool isBlackKey (int note) { return juce::String ("010100101010")[((note % 12) + 12) % 12] == '1'; }
} // namespace

// Draws only what depends on neither the mode nor the audio: nothing here reads a parameter or the
// tracker. The parts that change are left to paintSettingsPage, the live area and the roll.
void TindralEditor::paintSettingsFrame (juce::Graphics& g) const
{
    paintPanel (g, { 16, 106, 540, 612 }, "PITCH TRACKING", false);
    paintPanel (g, { 564, 106, 540, 420 }, "LIVE NOTE DETECTION", false);
    paintPanel (g, { 564, 534, 540, 184 }, "YOUR SETTINGS", false);

    g.setColour (look.muted);
    g.setFont (juce::Font (10.5f));
    g.drawFittedText ("Pitch drifting? Use NOTES / SYNC, raise NOTE HOLD, or narrow LOWEST / HIGHEST to the part's range.\n"
                      "Below the threshold (tails, reverb, bleed) the note is held - the layers never slide with noise.\n"
                      "These settings stay when you change presets. SAVE AS MY DEFAULT makes them the start of every new instance.",
                      32, 520, 508, 70, juce::Justification::topLeft, 4);

    // The MIDI output's group under the help text.
    g.setColour (look.border);
    g.drawHorizontalLine (594, 32.0f, 540.0f);
    g.setColour (look.text);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("MIDI OUT", 32, 598, 100, 16, juce::Justification::centredLeft);
    g.drawText ("HIT NOTE", 32, 652, 110, 22, juce::Justification::centredLeft);
    g.drawText ("HIT CHANNEL", 32, 682, 110, 22, juce::Justification::centredLeft);
    g.drawText ("NOTE CHANNEL", 296, 682, 106, 22, juce::Justification::centredLeft);
    g.setColour (look.muted);
    g.setFont (juce::Font (10.0f));
    g.drawText ("the hits and notes as MIDI, to the host's MIDI tracks", 132, 598, 408, 16, juce::Justification::centredLeft);
    g.drawFittedText ("Your presets: SAVE (top bar) stores them in Music / Halvane Audio / Tindral Presets; they appear in the preset list under MY PRESETS.\n"
                      "Star a preset to add it to FAVOURITES.",
                      580, 640, 508, 66, juce::Justification::topLeft, 4);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (historyBox.toFloat(), 6.0f);
}

// Each part is drawn only where it is being repainted: the live note and the roll move with the
// audio, the rest only with the mode.
void TindralEditor::paintSettingsPage (juce::Graphics& g)
{
    // The clamp keeps the value a valid index into pitchModeTexts.
    const int mode = juce::jlimit (0, 2, (int) raw ("pitchMode"));
    if (g.clipRegionIntersects (modeTextArea))
    {
        g.setColour (look.text);
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (pitchModeTexts[mode], 32, 192, 508, 44, juce::Justification::centredLeft, 3);

        g.setFont (juce::Font (10.0f, juce::Font::bold));
        for (const auto& c : sliderCaptions)
        {
            // In mode 1, for example, SMOOTHING is bright while NOTE HOLD and NOTE GLIDE fade;
            // MIDI BEND is bright in all three.
            const bool matters = mode == 0 ? c.inClassic : (mode == 1 ? c.inGlide : c.inNotes);
            g.setColour (matters ? look.text : look.muted.withAlpha (0.5f));
            g.drawText (c.text, 32, c.y, 130, 24, juce::Justification::centredLeft);
        }
    }

    if (g.clipRegionIntersects (historyCaptionArea))
    {
        g.setColour (look.muted);
        g.setFont (juce::Font (10.0f));
        g.drawText ("What the layers follow (last 4 s). Steps = notes, lines = slides.", historyCaptionArea, juce::Justification::centredLeft);
    }
}

// The live note is an area of its own that repaints alone; each of its texts is drawn only where
// the repaint reaches, as a refresh repaints them one by one.
void TindralEditor::buildSettingsLiveAreas()
{
    // The mode is read inside the lambda, so each paint uses the current one rather than the one
    // at build time.
    addLiveArea (liveNoteArea, settingsPage, [this] (juce::Graphics& g) { paintLiveNote (g, juce::jlimit (0, 2, (int) raw ("pitchMode"))); });
}

// The rectangles tested here are the same ones repaintLiveNote invalidates; a text moved in one
// place must be moved in both, or stale pixels remain.
void TindralEditor::paintLiveNote (juce::Graphics& g, int mode) const
{
    const float hz = processor.displayHz.load();
    const int tracked = processor.trackedNote.load();
    if (g.clipRegionIntersects ({ 580, 136, 160, 40 }))
    {
        g.setColour (look.accent);
        g.setFont (look.displayFont (30.0f));
        // In notes mode a tracked note wins over the measured frequency; a negative tracked note
        // means none, and the name then comes from hz.
        g.drawText (mode == 2 && tracked >= 0 ? noteNames::fromMidi (tracked) : noteName (hz), 580, 136, 160, 40, juce::Justification::centredLeft);
    }
    if (g.clipRegionIntersects ({ 740, 136, 120, 20 }))
    {
        g.setColour (look.text);
        g.setFont (juce::Font (12.0f));
        g.drawText (juce::String (hz, 1) + " Hz", 740, 136, 120, 20, juce::Justification::centredLeft);
    }

    // Set outside the clip tests because both the source text and the CONFIDENCE caption below
    // rely on this colour and font.
    g.setColour (look.muted);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    if (g.clipRegionIntersects ({ 740, 156, 200, 20 }))
    {
        juce::String source = mode == 1 ? "FREE PITCH" : "CLASSIC TRACKER";
        if (mode == 2)
        {
            const float cents = processor.sourceCents.load();
            // Only the plus sign is added by hand, as negative numbers bring their own: 3.6 reads
            // "+4 ct" and -3.6 reads "-4 ct".
            source = "SOURCE TUNING " + juce::String (cents >= 0.0f ? "+" : "") + juce::String (juce::roundToInt (cents)) + " ct";
        }
        g.drawText (source, 740, 156, 200, 20, juce::Justification::centredLeft);
    }

    // In the other modes nothing is drawn here, which leaves the area empty once a mode change
    // repaints it.
    if (mode == 2 && g.clipRegionIntersects ({ 900, 136, 190, 30 }))
    {
        g.drawText ("CONFIDENCE", 900, 136, 90, 20, juce::Justification::centredLeft);
        g.setColour (look.border);
        g.fillRoundedRectangle (900.0f, 160.0f, 186.0f, 6.0f, 3.0f);
        g.setColour (look.soft);
        g.fillRoundedRectangle (900.0f, 160.0f, juce::jlimit (0.0f, 1.0f, processor.pitchConfidence.load()) * 186.0f, 6.0f, 3.0f);
    }
}

// The centre note of the pitch-history roll: the mean of the recorded pitches, A3 when none.
float TindralEditor::historyCentreNote() const
{
    double sum = 0.0;
    int count = 0;
    // Zero or less marks a tick without a pitch; counting those would drag the mean down.
    for (const float v : pitchHistory)
        if (v > 0.0f)
        {
            sum += v;
            ++count;
        }
    // Rounded to a whole note so that small drifts of the mean do not move the roll: 60, 60 and 63
    // average to 61. The count test also avoids dividing by zero.
    return count > 0 ? (float) std::round (sum / count) : 57.0f;
}

juce::Rectangle<float> TindralEditor::rollPlot() { return { rollLeft, (float) historyBox.getY(), rollWidth, (float) historyBox.getHeight() }; }

// The roll's keys around the centre note: black keys shaded, a line under each C, the Cs and Gs
// named. The roll reaches half a semitone below the box, where the caption sits: nothing of it is
// drawn below the box, and a note name that would reach below it is left out.
void TindralEditor::paintPitchRollKeys (juce::Graphics& g, float centre) const
{
    // Higher notes get smaller y values. With centre 60, note 72 lies at 190 and note 48 at 510.
    const auto yOf = [centre] (float v) { return rollCentreY - (v - centre) * rollPixelsPerSemitone; };
    const juce::Graphics::ScopedSaveState aboveTheCaption (g);
    g.reduceClipRegion (0, 0, width, historyBox.getBottom());
    g.setFont (juce::Font (9.0f));
    for (int note = (int) (centre - 12.0f); note <= (int) (centre + 12.0f); ++note)
    {
        if (isBlackKey (note))
        {
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            // A key reaches half a semitone either side of its note, so its rectangle starts at
            // note + 0.5 and is one semitone high.
            g.fillRect (rollLeft, yOf ((float) note + 0.5f), rollWidth, rollPixelsPerSemitone);
        }
        const int pitchClass = ((note % 12) + 12) % 12;
        if (pitchClass == 0)
        {
            g.setColour (look.border);
            g.drawHorizontalLine ((int) yOf ((float) note - 0.5f), rollLeft, rollLeft + rollWidth);
        }
        const juce::Rectangle<int> nameArea (584, (int) yOf ((float) note) - 6, 30, 12);
        // The note an octave below the centre lies at 510, so its name would span 504 to 516 and
        // is skipped; the centre's own, 344 to 356, is drawn if it is a C or G.
        if ((pitchClass == 0 || pitchClass == 7) && nameArea.getBottom() <= historyBox.getBottom())
        {
            g.setColour (look.muted);
            g.drawText (noteNames::fromMidi (note), nameArea, juce::Justification::centredLeft);
        }
    }
}

// The roll follows the history: a point per tick, nothing where no pitch was followed or the
// pitch lies off the roll. A new centre note redraws the keys.
void TindralEditor::updatePitchRoll()
{
    const float centre = historyCentreNote();
    // Exact comparison works because the centre is always a whole number. Without the test the
    // keys would be redrawn on every update.
    if (centre != rollCentre)
    {
        rollCentre = centre;
        rollPicture.repaint();
    }
    for (int i = 0; i < historyLength; ++i)
    {
        // Unrolls the ring so that index 0 is the entry at historyIndex, the oldest, and the walk
        // wraps past the end.
        const auto j = (size_t) ((historyIndex + i) % historyLength);
        const float v = pitchHistory[j];
        const bool shown = v > 0.0f && std::abs (v - centre) <= 12.0f;
        // -1 marks a gap. It cannot be mistaken for a point, since shown pitches fall between 190
        // and 510.
        oldestFirst[(size_t) i] = shown ? rollCentreY - (v - centre) * rollPixelsPerSemitone : -1.0f;
        // Confidence 0 to 1 becomes an alpha of 0.15 to 0.65, so even uncertain points stay
        // faintly visible.
        oldestFirstAlphas[(size_t) i] = 0.5f * confidenceHistory[j] + 0.15f;
    }
    rollPicture.show (oldestFirst.data(), oldestFirstAlphas.data());
}

// The live note's texts and confidence bar each repaint when what they show changes.
void TindralEditor::repaintLiveNote()
{
    const int mode = juce::jlimit (0, 2, (int) raw ("pitchMode"));
    const float hz = processor.displayHz.load();
    const int tracked = processor.trackedNote.load();
    // The nearest MIDI note: 440 Hz gives 69. The test keeps zero away from the logarithm and uses
    // -1 for no pitch.
    const float note = hz > 0.0f ? (float) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0) : -1.0f;
    // The first value tells whether the name comes from the tracker or from hz, the second is the
    // note itself, so movement within one note causes no repaint.
    repaintOnChange (shownNoteName, { mode == 2 && tracked >= 0 ? 1.0f : 0.0f, mode == 2 && tracked >= 0 ? (float) tracked : note },
                     { 580, 136, 160, 40 });
    // Compared in tenths, as the text shows one decimal: 440.04 and 440.01 count as the same.
    repaintOnChange (shownHz, { std::round (10.0f * hz) }, { 740, 136, 120, 20 });
    // Outside notes mode the tuning is not shown, so a constant 0 stands in and its changes cause
    // no repaint.
    repaintOnChange (shownSource, { (float) mode, mode == 2 ? std::round (processor.sourceCents.load()) : 0.0f }, { 740, 156, 200, 20 });
    // Compared in quarter pixels of the 186-pixel bar, so a confidence of 0.5 is 372 and smaller
    // movements are ignored. The mode is included so the bar appears and disappears with it.
    repaintOnChange (shownConfidence, { (float) mode, mode == 2 ? std::round (4.0f * 186.0f * juce::jlimit (0.0f, 1.0f, processor.pitchConfidence.load())) : 0.0f },
                     { 900, 136, 190, 30 });
}
