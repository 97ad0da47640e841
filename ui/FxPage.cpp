// The FX page: the output chain's four sections with their switches and settings.
#include "ui/PluginEditor.h"

#include "ui/FxPageLayout.h"

#include <cmath>
#include <tuple>

namespace
{
constexpr int fx = TindralEditor::fxPage;
constexpr auto withLayerMode = UndoStep::withLayerMode;
constexpr auto plain = UndoStep::plain;

// The y values follow the 34-pixel caption rows of paintFxFrame, starting at 560, and each section
// lies 274 further right than the one before. Saturation starts at 594 because its first row holds
// the mode buttons. Moving a slider means moving its caption too.
const SliderSpec chainSliders[] = {
    { "satDrive", false, fx, { 100, 594, 168, 24 }, SliderKind::linear, withLayerMode, "Saturation drive" },
    { "satMix", false, fx, { 100, 628, 168, 24 }, SliderKind::linear, withLayerMode, "Saturation dry / wet" },
    { "compAmt", false, fx, { 374, 560, 168, 24 }, SliderKind::linear, withLayerMode, "Compressor amount" },
    { "compRatio", false, fx, { 374, 594, 168, 24 }, SliderKind::linear, plain, "Compressor ratio" },
    { "compAttack", false, fx, { 374, 628, 168, 24 }, SliderKind::linear, plain, "Compressor attack" },
    { "compRelease", false, fx, { 374, 662, 168, 24 }, SliderKind::linear, plain, "Compressor release" },
    { "clipDrive", false, fx, { 648, 560, 168, 24 }, SliderKind::linear, withLayerMode, "Clipper drive" },
    { "limitCeil", false, fx, { 922, 560, 168, 24 }, SliderKind::linear, withLayerMode, "Limiter ceiling" },
    { "limitRelease", false, fx, { 922, 594, 168, 24 }, SliderKind::linear, withLayerMode, "Limiter release" },
};

// Ties a section's switch parameter to its heading. A section's place in the array is the index
// used all over the page, so sectionSwitches, captions and notes must keep the same order.
struct Section
{
    const char* id;
    const char* text;
};
constexpr Section sections[] = { { "satOn", "SATURATION" }, { "compOn", "COMPRESSOR" }, { "clipOn", "CLIPPER" }, { "limitOn", "LIMITER" } };
} // namespace

void TindralEditor::buildFxPage()
{
    // 32 + 274 * i is sectionX (i) + 16, and 234 is the width of the curve box, so each switch
    // lines up with the box below it.
    for (int i = 0; i < 4; ++i)
        attachButton (addButton ({ sections[i].id, sections[i].text, { 32 + 274 * i, 378, 234, 30 }, fx, ButtonKind::status, {}, withLayerMode }),
                      sections[i].id);

    // The index of a name is the value written to satMode. The switch in saturationCurve and the
    // names in paintFxPage rely on the same order.
    const char* const modes[] = { "SOFT", "TAPE", "TUBE" };
    const char* const modeTips[] = { "", "Tape: rounder, compresses peaks gently", "Tube: asymmetric, adds even harmonics (warmth)" };
    for (int i = 0; i < 3; ++i)
    {
        satModeButtons[(size_t) i] = &addButton ({ modes[i], modes[i], { 100 + 56 * i, 560, 52, 24 }, fx, ButtonKind::plain, modeTips[i] });
        satModeButtons[(size_t) i]->onClick = [this, i]
        {
            // The undo step is begun before the parameter is written, so the order of these two
            // calls matters.
            beginUndoStep (UndoStep::plain);
            setParam ("satMode", (float) i);
        };
    }

    for (const auto& row : chainSliders)
        addSlider (row);
}

//==============================================================================
// Painting: the live scope, and per section its transfer curve or gain-reduction history.

namespace
{
using fxPageLayout::scopeArea;
constexpr int scopeEntries = 2400;  // 2400 entries of 32 samples: 1.6 s at 48 kHz

// Drive is a linear gain and must not be zero, since each shape divides by it or by its tanh.
// Modes 0 and 1 are scaled so that an input of 1 gives 1. For tape with drive 2 and x 0.5, wet is
// 3 * (1 / 2) / 2 = 0.75.
float saturationCurve (float x, float drive, int mode, float mix)
{
    float wet = 0.0f;
    switch (mode)
    {
        case 1: wet = (drive + 1.0f) * (drive * x / (1.0f + std::abs (drive * x))) / drive; break;
        // The 0.2 offset makes the two halves bend differently. Subtracting tanh (0.2 * drive)
        // brings zero input back to zero output.
        case 2: wet = (std::tanh ((x + 0.2f) * drive) - std::tanh (0.2f * drive)) / std::tanh (drive); break;
        default: wet = std::tanh (drive * x) / std::tanh (drive); break;
    }
    // A mix of 0 returns the input unchanged and 1 returns only the shaped signal.
    return x + (wet - x) * mix;
}

float clipperCurve (float x, float drive)
{
    const float v = drive * x;
    const float over = std::abs (v) / 0.95f;
    if (over <= 0.7f)
        return v;
    // The knee is worked out on the magnitude, so the sign of the driven value is put back here.
    return std::copysign (0.95f * (0.7f + 0.3f * std::tanh ((over - 0.7f) / 0.3f)), v);
}

// 121 points of a transfer curve over the plot area, under a diagonal reference line.
template <typename Curve>
void plotCurve (juce::Graphics& g, juce::Rectangle<float> box, float xa, float xb, float ya, float yb,
                juce::Colour colour, juce::Colour muted, Curve curve)
{
    // The inset keeps the 2-pixel stroke inside the box even where the curve runs along the plot's
    // edge.
    const auto area = box.reduced (8.0f);
    g.setColour (muted.withAlpha (0.5f));
    g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getY(), 1.0f);

    juce::Path path;
    for (int i = 0; i <= 120; ++i)
    {
        const float x = xa + (xb - xa) * (float) i / 120.0f;
        // A curve that leaves the range is flattened along the edge of the plot. The mapping below
        // sends ya to the bottom, because screen y grows downwards.
        const float y = juce::jlimit (ya, yb, curve (x));
        const juce::Point<float> point { area.getX() + area.getWidth() * (float) i / 120.0f,
                                         juce::jmap (y, ya, yb, area.getBottom(), area.getY()) };
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (2.0f));
}
} // namespace

// Takes a linear peak: 0.5 reads "-6.0 dB". Anything at or below 0.00001, which is -100 dB, reads
// "-inf", and that also keeps zero away from the logarithm.
juce::String TindralEditor::peakText (float peak)
{
    return peak <= 0.00001f ? juce::String ("-inf") : juce::String (20.0f * std::log10 (peak), 1) + " dB";
}

namespace
{
const char* const sectionSwitches[] = { "satOn", "compOn", "clipOn", "limitOn" };

// Left edges fall at 16, 290, 564 and 838. The panels are 266 wide, which leaves an 8-pixel gap
// for the arrows between them.
int sectionX (int i) { return 16 + 274 * i; }
// Inset 16 from both sides of the panel (266 - 32 = 234) and spanning y 420 to 540. The curves,
// the grid and the gain-reduction pictures all take their place from this box.
juce::Rectangle<float> curveBox (int i) { return { (float) sectionX (i) + 16.0f, 420.0f, 234.0f, 120.0f }; }

// A curve box's note sits where its gain-reduction history hangs from the top edge; a dark plate
// under the text keeps the history's line from running through it.
void paintBoxNote (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour)
{
    const juce::Font font (9.0f);
    // The plate is sized from the measured text, with 3 pixels spare on either side, so it grows
    // with the note. Of the area, only the top left corner places it.
    const auto plate = juce::Rectangle<float> ((float) area.getX() - 3.0f, (float) area.getY(),
                                               font.getStringWidthFloat (text) + 6.0f, font.getHeight() + 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (plate, 2.0f);
    g.setColour (colour);
    g.setFont (font);
    // The plate is 2 pixels taller than the font, so moving the text down by one centres it.
    g.drawText (text, area.translated (0, 1), juce::Justification::topLeft);
}
} // namespace

// Paints the parts that depend only on the colours and fonts in look: it reads no parameter and no
// meter value. Whatever follows the sound or a setting belongs in paintFxPage or the live
// pictures, which draw inside the boxes laid out here.
void TindralEditor::paintFxFrame (juce::Graphics& g) const
{
    g.setColour (look.panel);
    g.fillRoundedRectangle (16.0f, 106.0f, 1088.0f, 242.0f, 10.0f);
    g.setColour (look.border);
    g.drawRoundedRectangle (16.0f, 106.0f, 1088.0f, 242.0f, 10.0f, 1.0f);
    g.setColour (look.text);
    g.setFont (look.displayFont (13.0f));
    g.drawText ("LIVE INPUT / OUTPUT", 32, 116, 400, 22, juce::Justification::centredLeft);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    for (const auto& [x, text, colour] : { std::tuple { 790, "INPUT", look.soft }, std::tuple { 870, "OUTPUT", look.accent } })
    {
        g.setColour (colour);
        g.fillRoundedRectangle ((float) x, 124.0f, 10.0f, 6.0f, 2.0f);
        g.drawText (text, x + 16, 116, 70, 22, juce::Justification::centredLeft);
    }

    // This dark bed surrounds scopeArea with 4 pixels at the sides and 2 above and below. Its
    // numbers are written out, so they must follow any change to scopeArea.
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (28.0f, 142.0f, 1064.0f, 180.0f, 6.0f);
    g.setColour (look.muted);
    g.setFont (juce::Font (10.0f));
    g.drawText ("Actual audio from the processor, min / max per pixel   /   limiter lookahead 5 ms when on", 32, 324, 1056, 18,
                juce::Justification::centredLeft);

    // One line per section and one entry per 34-pixel control row. A nullptr leaves the row
    // without a caption.
    const char* const captions[4][4] = {
        { "TYPE", "DRIVE", "DRY / WET", nullptr },
        { "AMOUNT", "RATIO", "ATTACK", "RELEASE" },
        { "DRIVE", nullptr, nullptr, nullptr },
        { "CEILING", "RELEASE", nullptr, nullptr },
    };
    // The compressor has no note because its fourth slider fills the row above, which pushes its
    // readout down to y 690, where a note would be.
    const char* const notes[] = { "Parallel saturation, pick a curve", nullptr, "Peak shaping before the limiter", "5 ms lookahead / host compensated" };

    for (int i = 0; i < 4; ++i)
    {
        const int x = sectionX (i);
        g.setColour (look.panel);
        g.fillRoundedRectangle ((float) x, 366.0f, 266.0f, 352.0f, 10.0f);
        g.setColour (look.border);
        g.drawRoundedRectangle ((float) x, 366.0f, 266.0f, 352.0f, 10.0f, 1.0f);
        // The arrows show the order of the chain, so the last section has none. They sit in the
        // gap between panels, from x + 268 to x + 272.
        if (i < 3)
        {
            juce::Path arrow;
            arrow.addTriangle ((float) x + 268.0f, 538.0f, (float) x + 272.0f, 542.0f, (float) x + 268.0f, 546.0f);
            g.fillPath (arrow);
        }

        const auto box = curveBox (i);
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (look.border.withAlpha (0.6f));
        // Lines at the quarters of the box, so y 450, 480 and 510. They stop 4 pixels short of its
        // edges.
        for (int q = 1; q <= 3; ++q)
        {
            const float fy = box.getY() + box.getHeight() * (float) q / 4.0f;
            // This local hides the page constant fx inside the loop.
            const float fx = box.getX() + box.getWidth() * (float) q / 4.0f;
            g.drawLine ((float) x + 20.0f, fy, (float) x + 246.0f, fy, 1.0f);
            g.drawLine (fx, 424.0f, fx, 536.0f, 1.0f);
        }

        g.setColour (look.muted);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        for (int row = 0; row < 4; ++row)
            if (captions[i][row] != nullptr)
                g.drawText (captions[i][row], x + 16, 560 + 34 * row, 70, 24, juce::Justification::centredLeft);
        if (notes[i] != nullptr)
        {
            g.setFont (juce::Font (10.5f));
            g.drawText (notes[i], x + 16, 688, 234, 18, juce::Justification::centred);
        }
    }
}

// The scope and the gain-reduction histories are live pictures over this page; the page paints
// the peak readout, the sections' curves and their readouts, each only where it is repainted.
void TindralEditor::paintFxPage (juce::Graphics& g)
{
    if (g.clipRegionIntersects (fxPageLayout::peakReadout))
    {
        g.setColour (look.muted);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText ("IN " + peakText (processor.inputPeak.load()) + "   OUT " + peakText (processor.outputPeak.load()),
                    fxPageLayout::peakReadout, juce::Justification::centredRight);
    }

    const char* const saturationNames[] = { "SOFT HARMONICS", "TAPE ROUNDING", "TUBE WARMTH" };
    for (int i = 0; i < 4; ++i)
    {
        const int x = sectionX (i);
        // The rectangle is the whole panel of the section, as painted by paintFxFrame. When one
        // readout is repainted, the other three sections are skipped, along with the 121 points of
        // their curves.
        if (! g.clipRegionIntersects ({ x, 366, 266, 352 }))
            continue;
        const bool on = raw (sectionSwitches[i]) > 0.5f;
        paintSectionCurve (g, i);

        // The starting text is the clipper's (i == 2), whose ceiling is fixed: 0.95 is about -0.45
        // dB. The other sections replace it below.
        juce::String readout = "-0.45 dBFS SOFT KNEE";
        // The clamp keeps the index inside the three names whatever value the parameter holds.
        if (i == 0)
            readout = saturationNames[juce::jlimit (0, 2, (int) raw ("satMode"))];
        else if (i == 1)
            readout = juce::String (processor.compReduction.load(), 1) + " dB GR";
        else if (i == 3)
            readout = juce::String (processor.limiterReduction.load(), 1) + " dB GR";
        g.setColour (on ? look.text : look.muted);
        g.setFont (look.displayFont (14.0f));
        // The y values 690 and 660 are repeated in repaintFxReadouts. If they differ, a changed
        // readout is not fully repainted.
        g.drawText (readout, x + 16, i == 1 ? 690 : 660, 234, 22, juce::Justification::centred);
    }
}

// A section's switch bar and transfer curve; the compressor's and limiter's gain-reduction
// histories are drawn over theirs.
void TindralEditor::paintSectionCurve (juce::Graphics& g, int i) const
{
    const int x = sectionX (i);
    const bool on = raw (sectionSwitches[i]) > 0.5f;
    const auto colour = on ? look.accent : look.muted;
    const auto box = curveBox (i);
    g.setColour (on ? look.accent : look.border);
    g.fillRoundedRectangle ((float) x + 16.0f, 412.0f, 234.0f, 2.0f, 1.0f);

    switch (i)
    {
        case 0:
        {
            // The parameter is in dB, while the curve wants a linear gain: 6 dB becomes about 2.
            const float drive = juce::Decibels::decibelsToGain (raw ("satDrive"));
            const int mode = juce::jlimit (0, 2, (int) raw ("satMode"));
            const float mix = raw ("satMix") / 100.0f;
            plotCurve (g, box, -1.2f, 1.2f, -1.2f, 1.2f, colour, look.muted, [&] (float v) { return saturationCurve (v, drive, mode, mix); });
            break;
        }
        case 1:
        {
            // Both axes are in dB here. An amount of 50 puts the threshold at -15 dB; with a ratio
            // of 4, an input of -3 dB is 12 over, so it comes out at -15 + 12 / 4 = -12 dB.
            const float threshold = -0.3f * raw ("compAmt"), ratio = raw ("compRatio");
            plotCurve (g, box, -48.0f, 0.0f, -48.0f, 0.0f, colour, look.muted,
                       [&] (float v) { return v < threshold ? v : threshold + (v - threshold) / ratio; });
            break;
        }
        case 2:
        {
            const float drive = juce::Decibels::decibelsToGain (raw ("clipDrive"));
            plotCurve (g, box, -1.5f, 1.5f, -1.2f, 1.2f, colour, look.muted, [&] (float v) { return clipperCurve (v, drive); });
            break;
        }
        // The limiter has no transfer curve; only its switch bar is drawn here.
        default:
            break;
    }
}

// What the gain-reduction history of the compressor (0) or limiter (1) shows over it: its caption
// and the note on the plate.
void TindralEditor::paintGainReductionTexts (juce::Graphics& g, int which) const
{
    const int x = sectionX (which == 0 ? 1 : 3);
    const auto area = curveBox (which == 0 ? 1 : 3).reduced (8.0f);
    g.setColour (look.muted);
    g.setFont (juce::Font (9.0f));
    g.drawText ("GR history", area, juce::Justification::bottomRight);
    // The threshold uses the same -0.3 factor as the curve in paintSectionCurve, so the two must
    // change together.
    const auto note = which == 0 ? "thr " + juce::String (-0.3f * raw ("compAmt"), 1) + " dB" : "ceiling " + juce::String (raw ("limitCeil"), 1) + " dB";
    paintBoxNote (g, note, { x + 26, 426, 214, 108 }, look.muted);
}

// What the gain-reduction pictures draw on: a key of the section's settings their base shows.
std::uint64_t TindralEditor::gainReductionKey (int which) const
{
    // Unused slots stay 0 so that both keys are made from four values. Attack and release are left
    // out because nothing drawn under or over the history shows them. A setting that starts to
    // change the curve or the note has to be added here.
    const std::array<float, 4> shown = which == 0 ? std::array<float, 4> { raw ("compOn"), raw ("compAmt"), raw ("compRatio"), 0.0f }
                                                  : std::array<float, 4> { raw ("limitOn"), raw ("limitCeil"), 0.0f, 0.0f };
    return pictureKey (shown.data(), shown.size());
}

juce::Rectangle<float> TindralEditor::gainReductionBox (int which) { return curveBox (which == 0 ? 1 : 3); }

// The scope's level lines and their dB marks, under its traces.
void TindralEditor::paintScopeScale (juce::Graphics& g) const
{
    const auto r = scopeArea;
    const float y0 = r.getCentreY();
    // Full scale reaches 0.47 of the height from the centre, about 83 of 176 pixels, which leaves
    // roughly 5 free at the top and bottom. The -6 dB lines lie about 41 pixels from the centre.
    const float amplitude = 0.47f * r.getHeight();
    g.setColour (look.border.withAlpha (0.7f));
    g.drawHorizontalLine ((int) y0, r.getX(), r.getRight());
    g.setFont (juce::Font (9.0f));
    for (const int db : { -6, -12, -24 })
    {
        const float a = amplitude * juce::Decibels::decibelsToGain ((float) db);
        g.setColour (look.border.withAlpha (0.35f));
        g.drawHorizontalLine ((int) (y0 - a), r.getX(), r.getRight());
        g.drawHorizontalLine ((int) (y0 + a), r.getX(), r.getRight());
        g.setColour (look.muted.withAlpha (0.7f));
        // Only the upper line of each pair gets a label, set just above it at the right edge.
        g.drawText (juce::String (db), (int) r.getRight() - 30, (int) (y0 - a - 11.0f), 28, 10, juce::Justification::centredRight);
    }
}

// Folds a scope ring into one highest and lowest sample per column for columns numbered from
// `first`: column c holds the entries c * 2400 / columns up to (c + 1) * 2400 / columns, counted
// from the start, so a column keeps its entries as the scope moves on. `newest` is the count of
// the entry at ring position `position`.
void TindralEditor::foldScope (const TindralProcessor::Scope& scope, int columns, std::int64_t first, std::int64_t newest, int position,
                               float* highs, float* lows)
{
    // Masking stands in for a remainder, so the ring size must be a power of two.
    constexpr int mask = TindralProcessor::Scope::size - 1;
    // The integer division spreads the entries unevenly but without gaps. With 1000 columns,
    // column 0 holds entries 0 and 1, column 1 holds 2 and 3, and column 2 holds 4 to 6.
    const auto entryOf = [columns] (std::int64_t column) { return column * scopeEntries / columns; };
    for (int i = 0; i < columns; ++i)
    {
        const auto from = entryOf (first + i);
        // With more than 2400 columns some would hold no entry, so each takes at least one and
        // neighbours may share it.
        const auto to = std::max (from + 1, entryOf (first + i + 1));
        // The extremes start the wrong way round, so the first entry with samples between -1 and 1
        // replaces both.
        float hi = -1.0f, lo = 1.0f;
        for (auto e = from; e < to; ++e)
        {
            // An entry k before the newest lies k slots before position. The mask wraps a negative
            // result to the end of the ring.
            const auto ring = (size_t) ((position - (newest - e)) & mask);
            hi = std::max (hi, scope.max[ring].load (std::memory_order_relaxed));
            lo = std::min (lo, scope.min[ring].load (std::memory_order_relaxed));
        }
        if (hi < lo)
            hi = lo = 0.0f;
        highs[i] = hi;
        lows[i] = lo;
    }
}

// The scope shows the last 2400 entries that fill whole columns: the count of entries written
// follows the input ring's write position (both rings move together).
std::int64_t TindralEditor::readScopeTraces (int columns, float* inputHighs, float* inputLows, float* outputHighs, float* outputLows)
{
    constexpr int mask = TindralProcessor::Scope::size - 1;
    const int position = processor.inputScope.writePos.load (std::memory_order_acquire);
    // The masked difference counts the new entries across the wrap: in a ring of 4096, going from
    // 4090 to 10 adds 16. Full laps are lost, so calls must come less than one ring length apart.
    scopeEntriesWritten += (position - scopeRingPosition) & mask;
    scopeRingPosition = position;
    // Rounding down leaves out the column still being filled. With 1000 columns and 5000 entries
    // written, first is 2083 - 1000 = 1083. The columns then hold entries 2599 to 4998, and entry
    // 4999 waits. The slot at the write position itself is not read.
    const std::int64_t first = scopeEntriesWritten * columns / scopeEntries - columns;
    foldScope (processor.inputScope, columns, first, scopeEntriesWritten, position, inputHighs, inputLows);
    foldScope (processor.outputScope, columns, first, scopeEntriesWritten, position, outputHighs, outputLows);
    // Between two calls this number grows by the count of columns completed in the meantime.
    return first;
}

void TindralEditor::updateGainReductions()
{
    for (int which = 0; which < 2; ++which)
    {
        auto& picture = which == 0 ? compPicture : limiterPicture;
        const auto& history = which == 0 ? compHistory : limiterHistory;
        // The colour is set before show, which may draw straight away.
        picture.setColour (raw (which == 0 ? "compOn" : "limitOn") > 0.5f ? look.accent : look.muted);
        // historyIndex is taken as the oldest slot: with a length of 4 and an index of 3, the
        // order read is 3, 0, 1, 2. Both passes share oldestFirst, so show has to take its values
        // before the next pass overwrites them.
        for (int i = 0; i < historyLength; ++i)
            oldestFirst[(size_t) i] = history[(size_t) ((historyIndex + i) % historyLength)];
        // The second argument is the reduction that fills the plot's height, so 6 dB reaches
        // halfway for the compressor and a third of the way for the limiter.
        picture.show (oldestFirst.data(), which == 0 ? 12.0f : 18.0f);
    }
}

// The compressor's and limiter's readouts repaint when the tenth of a dB they show changes.
void TindralEditor::repaintFxReadouts()
{
    // Comparing rounded tenths matches the one decimal printed: 2.34 and 2.31 both count as 23, so
    // moving between them repaints nothing.
    const auto tenths = [] (float db) { return std::round (10.0f * db); };
    repaintOnChange (shownReductions[0], { tenths (processor.compReduction.load()) }, { sectionX (1) + 16, 690, 234, 22 });
    repaintOnChange (shownReductions[1], { tenths (processor.limiterReduction.load()) }, { sectionX (3) + 16, 660, 234, 22 });
}
