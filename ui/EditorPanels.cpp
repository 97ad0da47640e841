// What the editor paints itself on the LAYERS page, and the panels every page shares.
#include "ui/PluginEditor.h"

#include "dsp/library/LibraryTable.h"
#include "dsp/engine/Preview.h"
#include "ui/NoteNames.h"
#include "ui/SoundGrid.h"

#include <cmath>

namespace
{
constexpr float panelCorner = 10.0f;

// The LAYERS page in window pixels: three columns from y 106 to 520, then two full-width rows,
// with gaps of 12 between them and x running from 16 to 1104. The paint methods repeat many of
// these positions as plain numbers, so moving an area means changing those too.
const juce::Rectangle<int> leftArea { 16, 106, 400, 414 };
const juce::Rectangle<int> centreArea { 428, 106, 300, 414 };
const juce::Rectangle<int> rightArea { 740, 106, 364, 414 };
const juce::Rectangle<int> adsrArea { 16, 532, 1088, 116 };
const juce::Rectangle<int> bottomArea { 16, 660, 1088, 116 };
// Its rows 184 to 238 also form the lower part of the first rectangle in repaintLiveAreas(); the
// two must move together.
const juce::Rectangle<int> waveBox { 28, 184, 376, 54 };
const juce::Rectangle<int> adsrCurveArea { 674, 548, 416, 88 };  // the curve and the envelope level beside it
const juce::Rectangle<int> gridCaptionArea { 58, 406, 316, 24 };
const juce::Rectangle<int> metersArea { 750, 204, 344, 46 };  // meters and the threshold handle
const juce::Rectangle<int> pitchSourceArea { 754, 324, 336, 20 };
const juce::Rectangle<int> playedPitchArea { 442, 376, 270, 40 };
// Lies inside adsrCurveArea, so the level bar can repaint alone while paintAdsr() remains the one
// method that draws it.
const juce::Rectangle<int> envelopeLevelArea { 1080, 560, 10, 68 };

// 290 pixels stand for 60 dB. paintMeters(), repaintMeter() and thresholdHandleX() all work from
// these values, which keeps bars, repaints and handle on one scale.
constexpr int meterX = 800, meterWidth = 290, inMeterY = 210, outMeterY = 232;
constexpr int previewPoints = 2048;
const juce::Colour litLayerText { 0xFF10151A };

// A peak as a meter fill 0..1 over the bottom 60 dB.
float meterLevel (float peak)
{
    // The logarithm of 0 is not finite, so silence is handled first.
    if (peak <= 0.0f)
        return 0.0f;
    // A peak of 1 gives 1, 0.5 is about -6 dB and gives 0.9, and 0.001 is -60 dB and gives 0.
    // Peaks above 1 give more than 1, so callers limit the result.
    return (std::max (20.0f * std::log10 (peak), -60.0f) + 60.0f) / 60.0f;
}

const juce::Font captionFont() { return juce::Font (10.0f, juce::Font::bold); }

// Uses the font and colour already set on g; callers set both first.
void drawCaption (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                  juce::Justification justification = juce::Justification::centredLeft)
{
    g.drawText (text, x, y, w, h, justification);
}

// JUCE wraps each paragraph of a text with line breaks on its own, past any line limit; here each
// paragraph takes one line of the box, narrowed to fit it.
void drawParagraphPerLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box)
{
    const auto paragraphs = juce::StringArray::fromLines (text);
    // The text must have at least one line, since the height is divided by their number. Two lines
    // in a box 34 high get 17 each.
    const int lineHeight = box.getHeight() / paragraphs.size();
    for (int i = 0; i < paragraphs.size(); ++i)
    {
        const float width = g.getCurrentFont().getStringWidthFloat (paragraphs[i]);
        const float narrowing = width > 0.0f ? juce::jlimit (0.5f, 1.0f, (float) box.getWidth() / width) : 1.0f;
        g.drawFittedText (paragraphs[i], box.getX(), box.getY() + i * lineHeight, box.getWidth(), lineHeight,
                          juce::Justification::centredLeft, 1, narrowing);
    }
}
} // namespace

// The panels and fixed captions of the current page, kept apart from the changing content in
// paintPage(). Any page without a case of its own is drawn as LAYERS.
void TindralEditor::paintPageFrame (juce::Graphics& g) const
{
    switch (page)
    {
        case fxPage: paintFxFrame (g); break;
        case settingsPage: paintSettingsFrame (g); break;
        default: paintLayersFrame (g); break;
    }
}

// Not const, unlike the frame: drawing the LAYERS page can fill the preview caches through
// paintWave().
void TindralEditor::paintPage (juce::Graphics& g)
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
    // Shifted by half a pixel and made one pixel smaller, so the one-pixel outline runs through
    // pixel centres and stays sharp. An area from 16 to 416 gets its lines at 16.5 and 415.5.
    g.drawRoundedRectangle (r.translated (0.5f, 0.5f).withSize (r.getWidth() - 1.0f, r.getHeight() - 1.0f), panelCorner, 1.0f);

    g.setColour (look.muted);
    g.setFont (captionFont());
    const int inset = translucent ? 14 : 16;
    g.drawText (title, area.getX() + inset, area.getY() + (translucent ? 8 : 10), area.getWidth() - 2 * inset, 14,
                juce::Justification::centredLeft);
}

void TindralEditor::paintLayersFrame (juce::Graphics& g) const
{
    // The frame shows the selected layer's number, so it is out of date after a layer change until
    // the whole window repaints.
    const auto layerText = "LAYER " + juce::String (currentLayer + 1);
    paintPanel (g, leftArea, "SOUND / TUNING", true);
    paintPanel (g, centreArea, "SHADOW", true);
    paintPanel (g, rightArea, "INPUT / OUTPUT", true);
    paintPanel (g, adsrArea, layerText + " ENVELOPE", true);
    paintPanel (g, bottomArea, {}, true);

    g.setColour (look.muted);
    g.setFont (captionFont());
    drawCaption (g, "LEVEL", 28, 473, 44, 20);
    drawCaption (g, "TRANSPOSE", 206, 473, 68, 20);
    drawCaption (g, "FINE", 28, 498, 44, 20);
    drawCaption (g, "USER ROOT", 206, 498, 68, 20);
    drawCaption (g, layerText + " CHARACTER", 442, 422, 270, 18, juce::Justification::centred);
    drawCaption (g, "THRESH", 754, 260, 64, 24);
    drawCaption (g, "GHOST", 754, 290, 64, 24);
    drawCaption (g, "MIX", 754, 356, 64, 24);
    drawCaption (g, "OUTPUT", 754, 388, 64, 24);
    drawParagraphPerLine (g, "Drag the white handle on IN to set the threshold.  Knobs below belong to the selected layer.\n"
                             "VST3: send a MIDI track here (MIDI To) - TRACK PITCH layers play its notes.",
                          { 754, 476, 340, 34 });
}

// A refresh repaints a few small areas; each part is drawn only where it is being repainted.
void TindralEditor::paintLayersPage (juce::Graphics& g)
{
    if (g.clipRegionIntersects (waveBox))
        paintWave (g);
    if (g.clipRegionIntersects (adsrCurveArea))
        paintAdsr (g);

    if (g.clipRegionIntersects (gridCaptionArea))
    {
        g.setColour (look.muted);
        g.setFont (captionFont());
        // Page and category count from 0, so page 0 reads "1 / ...". The category is limited to
        // the table's range before it is used as an index.
        drawCaption (g, juce::String (gridPage + 1) + " / " + juce::String (gridPageCount) + "   -   "
                            + soundGrid::catNames[(size_t) juce::jlimit (0, soundGrid::numTabs - 1, gridCategory)],
                     gridCaptionArea.getX(), gridCaptionArea.getY(), gridCaptionArea.getWidth(), gridCaptionArea.getHeight(), juce::Justification::centred);
    }
}

// The meters, the pitch source, the played pitch and the envelope's level change with the audio:
// each is an area of its own that repaints alone.
void TindralEditor::buildLayersLiveAreas()
{
    // Pairs each area with the method that paints it. These methods draw at page positions, not
    // relative to their area, so an area can be resized without touching the drawing code.
    const std::pair<juce::Rectangle<int>, void (TindralEditor::*) (juce::Graphics&) const> areas[] = {
        { metersArea, &TindralEditor::paintMeters },
        { pitchSourceArea, &TindralEditor::paintPitchSource },
        { playedPitchArea, &TindralEditor::paintPlayedPitch },
        { envelopeLevelArea, &TindralEditor::paintAdsr },
    };
    // The init capture copies the method pointer into the lambda. The table is local to this call,
    // while the lambda is handed over for later repaints.
    for (const auto& [area, paintPart] : areas)
        addLiveArea (area, layersPage, [this, paintPart = paintPart] (juce::Graphics& g) { (this->*paintPart) (g); });
}

// A refresh repaints a meter between its old and new ends: each part is drawn only where the
// repaint reaches, so the captions' glyphs and the other bar are left alone.
void TindralEditor::paintMeters (juce::Graphics& g) const
{
    // Draws one caption and bar. y is the top of the caption; the bar sits 6 pixels lower and is 7
    // high, so IN fills rows 216 to 223 and OUT rows 238 to 245.
    const auto meter = [&] (const char* caption, int y, float peak, juce::Colour colour)
    {
        if (g.clipRegionIntersects ({ 754, y, 40, 18 }))
        {
            g.setColour (look.muted);
            g.setFont (captionFont());
            g.drawText (caption, 754, y, 40, 18, juce::Justification::centredLeft);
        }
        if (! g.clipRegionIntersects ({ meterX, y + 6, meterWidth, 7 }))
            return;
        g.setColour (look.border);
        g.fillRoundedRectangle ((float) meterX, (float) y + 6.0f, (float) meterWidth, 7.0f, 3.0f);
        g.setColour (colour);
        g.fillRoundedRectangle ((float) meterX, (float) y + 6.0f, juce::jlimit (0.0f, 1.0f, meterLevel (peak)) * (float) meterWidth, 7.0f, 3.0f);
    };
    meter ("IN", inMeterY, processor.inputPeak.load(), look.soft);
    meter ("OUT", outMeterY, processor.outputPeak.load(), look.accent);

    // The threshold on IN: the part of the bar below it is dimmed, the handle drags it.
    if (! g.clipRegionIntersects ({ meterX - 6, 206, meterWidth + 12, 23 }))
        return;
    const float threshold = raw ("threshold");
    const float hx = thresholdHandleX (threshold);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // At -30 dB the handle stands at x 945 and the bar is dimmed from 800 to 945. A threshold
    // under -60 dB would put the handle left of the bar, and the width is then held at 0.
    g.fillRoundedRectangle (std::min ((float) meterX, hx), 216.0f, std::max (hx - (float) meterX, 0.0f), 7.0f, 3.0f);
    g.setColour (thresholdDragging ? look.accent : look.text);
    g.fillRoundedRectangle (hx - 2.0f, 211.0f, 4.0f, 17.0f, 1.5f);
    juce::Path marker;
    marker.addTriangle (hx - 5.0f, 207.0f, hx + 5.0f, 207.0f, hx, 212.0f);
    g.fillPath (marker);
}

void TindralEditor::paintPitchSource (juce::Graphics& g) const
{
    // A negative note number means no MIDI note. The frequency comes from displayHz either way;
    // only the labels and the colour differ.
    const bool midi = processor.midiNote.load() >= 0;
    const float hz = processor.displayHz.load();
    g.setColour (look.muted);
    g.setFont (captionFont());
    g.drawText (midi ? "MIDI" : "TRACK", 754, 324, 64, 20, juce::Justification::centredLeft);
    g.setColour (midi ? look.accent : look.soft);
    g.setFont (look.displayFont (12.0f));
    g.drawText (noteName (hz) + " " + juce::String (hz, 1) + " Hz" + (midi ? "   MIDI" : ""), 820, 324, 270, 20,
                juce::Justification::centredLeft);
}

// Renders a sound's preview the first time it is asked for and returns the cached one from then
// on. The reference points into the cache, so callers must not change or keep it across changes to
// the cache.
const std::vector<float>& TindralEditor::libraryPreview (int sound)
{
    auto& preview = previewCache[sound];
    if (preview.empty())
        tdr::renderPreview (sound, preview, previewPoints);
    return preview;
}

void TindralEditor::paintWave (juce::Graphics& g)
{
    const int sound = tdr::clampRow ((int) lval (currentLayer, "tex"));
    // Both must hold: the layer is switched to its one-shot and a sample is actually loaded. If
    // not, the library sound is drawn and named.
    const bool oneShot = lval (currentLayer, "user") > 0.5f && processor.userSamples[(size_t) currentLayer].load() != nullptr;
    if (oneShot)
        processor.getUserPreview (currentLayer, userPreview, previewPoints);
    // An empty one-shot preview also falls back to the library sound's curve, though the label
    // below still gives the sample's name.
    const auto& samples = oneShot && ! userPreview.empty() ? userPreview : libraryPreview (sound);

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (waveBox.toFloat(), 5.0f);

    // One column a pixel, each the largest magnitude of its share of the points.
    constexpr int columns = 376 - 8;
    const auto n = (juce::int64) samples.size();
    g.setColour (look.soft.withAlpha (0.8f));
    for (int i = 0; i < columns && n > 0; ++i)
    {
        float p = 0.0f;
        // With 2048 points, column 0 takes points 0 to 4 and column 1 points 5 to 10. With fewer
        // points than columns the share would be empty, so each column takes at least one point
        // and neighbours repeat it instead of leaving gaps.
        const auto end = std::max (n * (i + 1) / columns, n * i / columns + 1);
        for (auto k = n * i / columns; k < end && k < n; ++k)
            p = std::max (p, std::abs (samples[(size_t) k]));
        // Mirrored around y 211, the middle of waveBox. A magnitude of 1 reaches from 190 to 232,
        // and silence still leaves a line one pixel high.
        g.fillRect (32.0f + (float) i, 211.0f - 21.0f * p, 1.0f, std::max (42.0f * p, 1.0f));
    }

    // Drawn after the columns, so the label stays readable where tall ones reach up into its
    // strip.
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.fillRect (28, 184, 376, 17);
    g.setColour (look.text);
    g.setFont (captionFont());
    const auto label = oneShot ? processor.getSampleName (currentLayer)
                               : juce::String (tdr::textures[(size_t) sound].name) + " / " + soundGrid::rootLabel (sound);
    g.drawFittedText (label, 34, 186, 364, 14, juce::Justification::centredLeft, 1);
}

void TindralEditor::paintAdsr (juce::Graphics& g) const
{
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (674.0f, 548.0f, 416.0f, 88.0f, 6.0f);

    // Square roots keep short attacks visible beside long releases.
    const float a = std::sqrt (lval (currentLayer, "attack"));
    const float d = std::sqrt (lval (currentLayer, "decay"));
    const float r = std::sqrt (lval (currentLayer, "release"));
    const float s = lval (currentLayer, "sustain");
    // The 8 is the fixed width of the sustain stretch; it also keeps the total above 0 when all
    // times are 0. Attack 4, decay 100 and release 400 give 2, 10 and 20, so the total is 40 and
    // the corners fall at x 703.8, 802.8 and 882 before the curve ends at 1080.
    const float total = a + d + r + 8.0f;
    // Sustain runs from 0 to 100: 50 gives y 594, and 100 gives 564, level with the attack's peak.
    const float sustainY = 624.0f - 60.0f * s / 100.0f;

    juce::Path curve;
    curve.startNewSubPath (684.0f, 624.0f);
    curve.lineTo (684.0f + 396.0f * a / total, 564.0f);
    curve.lineTo (684.0f + 396.0f * (a + d) / total, sustainY);
    curve.lineTo (684.0f + 396.0f * (a + d + 8.0f) / total, sustainY);
    curve.lineTo (1080.0f, 624.0f);
    g.setColour (lval (currentLayer, "adsr") > 0.5f ? look.accent : look.muted);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    const float e = processor.layerEnvelope[(size_t) currentLayer].load();
    // On the same scale as the curve: a level of 0.5 fills from y 594 down to 624. At 0 one pixel
    // remains. The colour is still the curve's, so the bar is muted too when the envelope is off.
    g.fillRect (1084.0f, 624.0f - 60.0f * e, 3.0f, std::max (60.0f * e, 1.0f));
}

// Adds text on top of the layer buttons and the shadow knob, so it has to run after those controls
// have painted. Only LAYERS has such text.
void TindralEditor::paintSurfaceOverChildren (juce::Graphics& g)
{
    if (page != layersPage)
        return;

    for (int i = 0; i < numLayers; ++i)
    {
        const auto b = layerButtons[(size_t) i]->getBounds();
        if (! g.clipRegionIntersects (b))
            continue;
        // The selected layer's button gets dark text, the others the theme's normal colour.
        g.setColour (i == currentLayer ? litLayerText : look.text);
        g.setFont (captionFont());
        g.drawText ("LAYER " + juce::String (i + 1), b.getX() + 43, b.getY() + 4, 51, 18, juce::Justification::centred);
        const auto name = lval (i, "user") > 0.5f ? processor.getSampleName (i)
                                                  : juce::String (tdr::textures[(size_t) tdr::clampRow ((int) lval (i, "tex"))].name);
        g.drawFittedText (name, b.getX() + 4, b.getY() + 24, b.getWidth() - 8, b.getHeight() - 24, juce::Justification::centred, 1, 0.7f);
    }

    const auto k = control ("shadow")->getBounds();
    // The text box is 140 wide whatever the knob's width, and is centred on it.
    const int textX = k.getX() + (k.getWidth() - 140) / 2;
    if (g.clipRegionIntersects (k))
    {
        g.setColour (look.text);
        g.setFont (look.displayFont (32.0f));
        // This box and the caption's below together reach from 27 pixels above the knob's centre
        // to 31 below it. That is the height of 58 that repaintLiveAreas() repaints at a fixed
        // position, so moving the knob or the text means changing that rectangle as well.
        g.drawText (juce::String (juce::roundToInt (raw ("shadow"))), textX,
                    k.getY() + (k.getHeight() - 42) / 2 - 6, 140, 42, juce::Justification::centred);
        g.setColour (look.muted);
        g.setFont (captionFont());
        g.drawText ("SHADOW", textX, k.getY() + (k.getHeight() - 16) / 2 + 23, 140, 16, juce::Justification::centred);
    }

}

// The frequency a layer sounds at, or 0 when it has none. It starts from the tracked input or from
// the sound's own root, and the layer's tuning is then applied to either.
float TindralEditor::playedPitch (int layer) const
{
    const int sound = tdr::clampRow ((int) lval (layer, "tex"));
    const auto& info = tdr::textures[(size_t) sound];
    const bool oneShot = lval (layer, "user") > 0.5f;
    // A one-shot takes its root from the layer's parameter, a synth sound counts as note 60, and
    // other library sounds bring their own root, where a negative one means unpitched.
    const int note = oneShot ? (int) lval (layer, "root") : (info.synth ? 60 : info.root);

    float hz = 0.0f;
    if (lval (layer, "track") > 0.5f)
        hz = (! oneShot && ! info.synth && info.root < 0) ? 0.0f : processor.displayHz.load();
    else if (note >= 0)
        hz = 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);

    // Everything is summed in semitones, with fine in hundredths. Octave 1, transpose -5 and fine
    // 50 make 7.5 semitones, a factor of about 1.54. A frequency of 0 stays 0.
    const float semitones = 12.0f * lval (layer, "oct") + lval (layer, "transpose") + lval (layer, "fine") / 100.0f;
    hz *= std::pow (2.0f, semitones / 12.0f);
    if (sound == 24 && ! oneShot)
        hz *= 0.5f;  // the first synth sounds an octave below the note it is given
    return hz;
}

void TindralEditor::paintPlayedPitch (juce::Graphics& g) const
{
    const float hz = playedPitch (currentLayer);
    g.setColour (look.accent);
    g.setFont (look.displayFont (13.0f));
    // playedPitch() returns 0 for a sound without pitch, which is shown as a word instead of a
    // note.
    g.drawText (hz > 0.0f ? noteName (hz) + " " + juce::String (hz, 1) + " Hz" : juce::String ("UNPITCHED"), 442, 376, 270, 22,
                juce::Justification::centred);
    g.setColour (look.muted);
    g.setFont (juce::Font (10.0f));
    g.drawText ("LAYER " + juce::String (currentLayer + 1) + (lval (currentLayer, "track") > 0.5f ? " / INPUT PITCH" : " / ORIGINAL ROOT"),
                442, 398, 270, 18, juce::Justification::centred);
}

juce::String TindralEditor::noteName (float hz) { return noteNames::fromHz (hz); }

// Maps -60 dB to x 800 and 0 dB to 1090, as meterLevel() does for peaks, so the handle lines up
// with the level it stands for. The value isn't limited to the bar.
float TindralEditor::thresholdHandleX (float thresholdDb) { return (float) meterX + (thresholdDb + 60.0f) / 60.0f * (float) meterWidth; }


// What the refresh repaints on each page: the painted parts that show live data or parameter
// values, each only when what it shows has changed since its last repaint. Controls repaint
// themselves when they change, and every user action that rearranges a page (layer, page, theme)
// repaints the whole window.
void TindralEditor::repaintLiveAreas()
{
    // Parameter-driven parts of LAYERS change only with the values they show.
    static const juce::Rectangle<int> layersOnChange[] = {
        { 28, 130, 376, 108 },  // layer buttons' names, the sound preview
        { 508, 227, 140, 58 },  // shadow value
        { 674, 548, 416, 88 },  // envelope curve
    };

    switch (page)
    {
        case fxPage:
        {
            repaintScope();
            updateGainReductions();
            // What each of the four sections shows, filled up with zeros to a common size so that
            // they can be compared in one loop.
            const std::array<std::array<float, 4>, 4> sections { {
                { raw ("satOn"), raw ("satDrive"), raw ("satMode"), raw ("satMix") },
                { raw ("compOn"), raw ("compAmt"), raw ("compRatio"), 0.0f },
                { raw ("clipOn"), raw ("clipDrive"), 0.0f, 0.0f },
                { raw ("limitOn"), raw ("limitCeil"), 0.0f, 0.0f },
            } };
            for (size_t i = 0; i < sections.size(); ++i)
            {
                // The sections stand 274 pixels apart, at x 32, 306, 580 and 854.
                const int x = 32 + 274 * (int) i;
                if (sections[i] != shownSections[i])
                {
                    content.repaint (x, 412, 234, 128);  // curve (under a history, in its picture)
                    content.repaint (x, 660, 234, 52);   // readout
                }
                shownSections[i] = sections[i];
            }
            repaintFxReadouts();
            break;
        }
        case settingsPage:
            repaintOnChange (shownPitchMode, { raw ("pitchMode") }, { 32, 192, 508, 302 });  // mode text and captions
            repaintLiveNote();
            updatePitchRoll();
            break;
        default:
            // Audio-driven parts: each repaints when what it shows (a text, a bar's end to a
            // quarter pixel) changes, a meter only between its old and new ends.
            repaintOnChange (shownPlayedPitch, { tenthsOfHz (playedPitch (currentLayer)), (float) currentLayer, lval (currentLayer, "track"), 0.0f },
                             playedPitchArea);
            // The handle can jump anywhere along the bar, so a new threshold or the start or end
            // of a drag repaints the whole area, unlike the bars in the next lines.
            repaintOnChange (shownMeterSettings, { raw ("threshold"), thresholdDragging ? 1.0f : 0.0f }, metersArea);
            repaintMeter (0, processor.inputPeak.load());
            repaintMeter (1, processor.outputPeak.load());
            repaintOnChange (shownPitchSource, { (float) processor.midiNote.load(), tenthsOfHz (processor.displayHz.load()), 0.0f, 0.0f },
                             pitchSourceArea);
            // 240 is four steps for each of the bar's 60 pixels, so movements under a quarter
            // pixel cost no repaint. The layer is compared too, since another layer may be at the
            // same level.
            repaintOnChange (shownEnvelope, { std::round (240.0f * processor.layerEnvelope[(size_t) currentLayer].load()), (float) currentLayer, 0.0f, 0.0f },
                             envelopeLevelArea);
            // One check covers all three areas, so a change in any of the values repaints them
            // all.
            if (layersShownValuesChanged())
                for (const auto& area : layersOnChange)
                    content.repaint (area);
            break;
    }
    repaintStatusLine();
}

// A frequency as its readout shows it: the note and the tenth of a hertz.
float TindralEditor::tenthsOfHz (float hz)
{
    // 440.04 gives 4400, the same as 440.0, so drift too small to show in the text causes no
    // repaint. Frequencies of 0 or less share -1.
    return hz > 0.0f ? std::round (10.0f * hz) : -1.0f;
}

// A meter's bar repaints from its old end to its new one, with room for the rounded ends.
void TindralEditor::repaintMeter (int which, float peak)
{
    const float end = (float) meterX + juce::jlimit (0.0f, 1.0f, meterLevel (peak)) * (float) meterWidth;
    // Counted in quarter pixels: smaller movements are ignored, and the comparison below is
    // between whole numbers.
    const float quarters = std::round (4.0f * end);
    auto& shown = shownMeterEnds[(size_t) which];
    if (quarters == shown)
        return;
    const float from = std::min (quarters, shown) / 4.0f, to = std::max (quarters, shown) / 4.0f;
    shown = quarters;
    const int y = (which == 0 ? inMeterY : outMeterY) + 5;
    // A bar moving from 945 to 950 repaints x 941 to 954. The rows take one pixel more than the
    // bar above and below, and the result is kept inside metersArea.
    content.repaint (juce::Rectangle<float> (from - 4.0f, (float) y, to - from + 8.0f, 9.0f).getSmallestIntegerContainer().getIntersection (metersArea));
}

bool TindralEditor::layersShownValuesChanged()
{
    // Must list each value that the areas in layersOnChange show. One left out would stay stale on
    // screen until something else repaints its area.
    const ShownValues now { lval (0, "tex"), lval (1, "tex"), lval (2, "tex"), lval (0, "user"), lval (1, "user"), lval (2, "user"),
                            raw ("shadow"), lval (currentLayer, "attack"), lval (currentLayer, "decay"),
                            lval (currentLayer, "sustain"), lval (currentLayer, "release"), lval (currentLayer, "adsr") };
    // Sample names are drawn too but are not among the values above, so a change counted by the
    // processor also triggers a repaint when all of them are equal.
    const auto stateChanges = processor.stateChangeCount();
    const bool changed = now != shownValues || stateChanges != shownStateChanges;
    // Stored on every call, so a change is reported once; a second call in the same refresh would
    // return false.
    shownValues = now;
    shownStateChanges = stateChanges;
    return changed;
}
