// What the editor paints behind its controls: each page's panels, titles and captions.
#include "ui/PluginEditor.h"

#include "ui/SoundGrid.h"

namespace
{
constexpr float panelCorner = 10.0f;

const juce::Rectangle<int> leftArea { 16, 106, 400, 414 };
const juce::Rectangle<int> centreArea { 428, 106, 300, 414 };
const juce::Rectangle<int> rightArea { 740, 106, 364, 414 };
const juce::Rectangle<int> adsrArea { 16, 532, 1088, 116 };
const juce::Rectangle<int> bottomArea { 16, 660, 1088, 116 };

const juce::Font captionFont() { return juce::Font (10.0f, juce::Font::bold); }

void drawCaption (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                  juce::Justification justification = juce::Justification::centredLeft)
{
    g.drawText (text, x, y, w, h, justification);
}

const char* const pitchModeTexts[] = {
    "CLASSIC: the 1.2 tracker. Old sessions open here so they sound exactly as before.",
    "GLIDE: free pitch - follows slides and vibrato. SMOOTHING sets how calmly.",
    "NOTES / SYNC: finds every note in the audio, holds it perfectly in tune (with the source's own tuning)\n"
    "and retriggers the layers on each new note, so they move in sync with the melody.",
};
} // namespace

void TindralEditor::paintPage (juce::Graphics& g) const
{
    switch (page)
    {
        case fxPage: paintFxPage (g); break;
        case settingsPage: paintSettingsPage (g); break;
        default: paintLayersPage (g); break;
    }
}

void TindralEditor::paintPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, bool translucent) const
{
    const auto r = area.toFloat();
    g.setColour (translucent ? look.panel.withAlpha (0.88f) : look.panel);
    g.fillRoundedRectangle (r.withSize (r.getWidth() - 1.0f, r.getHeight() - 1.0f), panelCorner);
    g.setColour (look.border);
    g.drawRoundedRectangle (r.translated (0.5f, 0.5f).withSize (r.getWidth() - 1.0f, r.getHeight() - 1.0f), panelCorner, 1.0f);

    g.setColour (look.muted);
    g.setFont (captionFont());
    const int inset = translucent ? 14 : 16;
    g.drawText (title, area.getX() + inset, area.getY() + (translucent ? 8 : 10), area.getWidth() - 2 * inset, 14,
                juce::Justification::centredLeft);
}

void TindralEditor::paintLayersPage (juce::Graphics& g) const
{
    const auto layerText = "LAYER " + juce::String (currentLayer + 1);
    paintPanel (g, leftArea, "SOUND / TUNING", true);
    paintPanel (g, centreArea, "SHADOW", true);
    paintPanel (g, rightArea, "INPUT / OUTPUT", true);
    paintPanel (g, adsrArea, layerText + " ENVELOPE", true);
    paintPanel (g, bottomArea, {}, true);

    g.setColour (look.muted);
    g.setFont (captionFont());
    drawCaption (g, juce::String (gridPage + 1) + " / " + juce::String (gridPageCount) + "   -   "
                        + soundGrid::catNames[(size_t) juce::jlimit (0, soundGrid::numTabs - 1, gridCategory)],
                 58, 406, 316, 24, juce::Justification::centred);
    drawCaption (g, "LEVEL", 28, 473, 44, 20);
    drawCaption (g, "TRANSPOSE", 206, 473, 68, 20);
    drawCaption (g, "FINE", 28, 498, 44, 20);
    drawCaption (g, "USER ROOT", 206, 498, 68, 20);
    drawCaption (g, layerText + " CHARACTER", 442, 422, 270, 18, juce::Justification::centred);
    drawCaption (g, "THRESH", 754, 260, 64, 24);
    drawCaption (g, "GHOST", 754, 290, 64, 24);
    drawCaption (g, "MIX", 754, 356, 64, 24);
    drawCaption (g, "OUTPUT", 754, 388, 64, 24);
    g.drawFittedText ("Drag the white handle on IN to set the threshold.  Knobs below belong to the selected layer.\n"
                      "VST3: send a MIDI track here (MIDI To) - TRACK PITCH layers play its notes.",
                      754, 476, 340, 34, juce::Justification::centredLeft, 2);
}

void TindralEditor::paintFxPage (juce::Graphics& g) const
{
    paintPanel (g, { 16, 106, 1088, 242 }, {}, false);
    g.setColour (look.text);
    g.setFont (look.displayFont (13.0f));
    g.drawText ("LIVE INPUT / OUTPUT", 32, 116, 400, 22, juce::Justification::centredLeft);
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (28.0f, 142.0f, 1064.0f, 180.0f, 6.0f);

    const char* const captions[4][4] = {
        { "TYPE", "DRIVE", "DRY / WET", nullptr },
        { "AMOUNT", "RATIO", "ATTACK", "RELEASE" },
        { "DRIVE", nullptr, nullptr, nullptr },
        { "CEILING", "RELEASE", nullptr, nullptr },
    };
    for (int i = 0; i < 4; ++i)
    {
        const int x = 16 + 274 * i;
        paintPanel (g, { x, 366, 266, 352 }, {}, false);
        if (i < 3)
        {
            juce::Path arrow;
            arrow.addTriangle ((float) x + 268.0f, 538.0f, (float) x + 272.0f, 542.0f, (float) x + 268.0f, 546.0f);
            g.setColour (look.border);
            g.fillPath (arrow);
        }
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle ((float) x + 16.0f, 420.0f, 234.0f, 120.0f, 6.0f);

        g.setColour (look.muted);
        g.setFont (captionFont());
        for (int row = 0; row < 4; ++row)
            if (captions[i][row] != nullptr)
                drawCaption (g, captions[i][row], x + 16, 560 + 34 * row, 70, 24);
    }
}

void TindralEditor::paintSettingsPage (juce::Graphics& g) const
{
    paintPanel (g, { 16, 106, 540, 612 }, "PITCH TRACKING", false);
    paintPanel (g, { 564, 106, 540, 420 }, "LIVE NOTE DETECTION", false);
    paintPanel (g, { 564, 534, 540, 184 }, "YOUR SETTINGS", false);

    const int mode = juce::jlimit (0, 2, (int) processor.parameters.getRawParameterValue ("pitchMode")->load());
    g.setColour (look.text);
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (pitchModeTexts[mode], 32, 192, 508, 44, juce::Justification::centredLeft, 3);

    // Captions of the settings that matter in the current mode are bright, the others faded.
    struct Caption
    {
        const char* text;
        int y;
        bool inClassic, inGlide, inNotes;
    };
    constexpr Caption captions[] = {
        { "NOTE HOLD", 254, false, false, true },   { "NOTE GLIDE", 290, false, false, true },
        { "SMOOTHING", 326, false, true, false },   { "SENSITIVITY", 362, false, true, true },
        { "LOWEST NOTE", 398, false, true, true },  { "HIGHEST NOTE", 434, false, true, true },
        { "MIDI BEND", 470, true, true, true },
    };
    g.setFont (captionFont());
    for (const auto& c : captions)
    {
        const bool matters = mode == 0 ? c.inClassic : (mode == 1 ? c.inGlide : c.inNotes);
        g.setColour (matters ? look.text : look.muted.withAlpha (0.5f));
        drawCaption (g, c.text, 32, c.y, 130, 24);
    }

    g.setColour (look.muted);
    g.setFont (juce::Font (10.5f));
    g.drawFittedText ("Pitch drifting? Use NOTES / SYNC, raise NOTE HOLD, or narrow LOWEST / HIGHEST to the part's range.\n"
                      "Below the threshold (tails, reverb, bleed) the note is held - the layers never slide with noise.\n"
                      "These settings stay when you change presets. SAVE AS MY DEFAULT makes them the start of every new instance.",
                      32, 520, 508, 70, juce::Justification::topLeft, 4);
    g.drawFittedText ("Your presets: SAVE (top bar) stores them in Music / Halvane Audio / Tindral Presets; they appear in the preset list under MY PRESETS.\n"
                      "Star a preset to add it to FAVOURITES.",
                      580, 640, 508, 66, juce::Justification::topLeft, 4);
}
