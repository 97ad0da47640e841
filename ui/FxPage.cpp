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

struct Section
{
    const char* id;
    const char* text;
};
constexpr Section sections[] = { { "satOn", "SATURATION" }, { "compOn", "COMPRESSOR" }, { "clipOn", "CLIPPER" }, { "limitOn", "LIMITER" } };
} // namespace

void TindralEditor::buildFxPage()
{
    for (int i = 0; i < 4; ++i)
        attachButton (addButton ({ sections[i].id, sections[i].text, { 32 + 274 * i, 378, 234, 30 }, fx, ButtonKind::status, {}, withLayerMode }),
                      sections[i].id);

    const char* const modes[] = { "SOFT", "TAPE", "TUBE" };
    const char* const modeTips[] = { "", "Tape: rounder, compresses peaks gently", "Tube: asymmetric, adds even harmonics (warmth)" };
    for (int i = 0; i < 3; ++i)
    {
        satModeButtons[(size_t) i] = &addButton ({ modes[i], modes[i], { 100 + 56 * i, 560, 52, 24 }, fx, ButtonKind::plain, modeTips[i] });
        satModeButtons[(size_t) i]->onClick = [this, i]
        {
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

float saturationCurve (float x, float drive, int mode, float mix)
{
    float wet = 0.0f;
    switch (mode)
    {
        case 1: wet = (drive + 1.0f) * (drive * x / (1.0f + std::abs (drive * x))) / drive; break;
        case 2: wet = (std::tanh ((x + 0.2f) * drive) - std::tanh (0.2f * drive)) / std::tanh (drive); break;
        default: wet = std::tanh (drive * x) / std::tanh (drive); break;
    }
    return x + (wet - x) * mix;
}

float clipperCurve (float x, float drive)
{
    const float v = drive * x;
    const float over = std::abs (v) / 0.95f;
    if (over <= 0.7f)
        return v;
    return std::copysign (0.95f * (0.7f + 0.3f * std::tanh ((over - 0.7f) / 0.3f)), v);
}

// 121 points of a transfer curve over the plot area, under a diagonal reference line.
template <typename Curve>
void plotCurve (juce::Graphics& g, juce::Rectangle<float> box, float xa, float xb, float ya, float yb,
                juce::Colour colour, juce::Colour muted, Curve curve)
{
    const auto area = box.reduced (8.0f);
    g.setColour (muted.withAlpha (0.5f));
    g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getY(), 1.0f);

    juce::Path path;
    for (int i = 0; i <= 120; ++i)
    {
        const float x = xa + (xb - xa) * (float) i / 120.0f;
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

juce::String TindralEditor::peakText (float peak)
{
    return peak <= 0.00001f ? juce::String ("-inf") : juce::String (20.0f * std::log10 (peak), 1) + " dB";
}

void TindralEditor::paintGainReduction (juce::Graphics& g, juce::Rectangle<float> box,
                                        const std::array<float, historyLength>& history, float fullScale, juce::Colour colour) const
{
    const auto area = box.reduced (8.0f);
    juce::Path shape;
    shape.startNewSubPath (area.getTopLeft());
    for (int i = 0; i < historyLength; ++i)
    {
        const float v = juce::jlimit (0.0f, 1.0f, history[(size_t) ((historyIndex + i) % historyLength)] / fullScale);
        shape.lineTo (area.getX() + area.getWidth() * (float) i / (float) (historyLength - 1), area.getY() + v * area.getHeight());
    }
    shape.lineTo (area.getTopRight());
    shape.closeSubPath();
    g.setColour (colour.withAlpha (0.35f));
    g.fillPath (shape);
    g.setColour (colour);
    g.strokePath (shape, juce::PathStrokeType (1.2f));

    g.setColour (look.muted);
    g.setFont (juce::Font (9.0f));
    g.drawText ("GR history", area, juce::Justification::bottomRight);
}

namespace
{
const char* const sectionSwitches[] = { "satOn", "compOn", "clipOn", "limitOn" };

int sectionX (int i) { return 16 + 274 * i; }
juce::Rectangle<float> curveBox (int i) { return { (float) sectionX (i) + 16.0f, 420.0f, 234.0f, 120.0f }; }

// A curve box's note sits where its gain-reduction history hangs from the top edge; a dark plate
// under the text keeps the history's line from running through it.
void paintBoxNote (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour)
{
    const juce::Font font (9.0f);
    const auto plate = juce::Rectangle<float> ((float) area.getX() - 3.0f, (float) area.getY(),
                                               font.getStringWidthFloat (text) + 6.0f, font.getHeight() + 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (plate, 2.0f);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area.translated (0, 1), juce::Justification::topLeft);
}
} // namespace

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

    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (28.0f, 142.0f, 1064.0f, 180.0f, 6.0f);
    g.setColour (look.muted);
    g.setFont (juce::Font (10.0f));
    g.drawText ("Actual audio from the processor, min / max per pixel   /   limiter lookahead 5 ms when on", 32, 324, 1056, 18,
                juce::Justification::centredLeft);

    const char* const captions[4][4] = {
        { "TYPE", "DRIVE", "DRY / WET", nullptr },
        { "AMOUNT", "RATIO", "ATTACK", "RELEASE" },
        { "DRIVE", nullptr, nullptr, nullptr },
        { "CEILING", "RELEASE", nullptr, nullptr },
    };
    const char* const notes[] = { "Parallel saturation, pick a curve", nullptr, "Peak shaping before the limiter", "5 ms lookahead / host compensated" };

    for (int i = 0; i < 4; ++i)
    {
        const int x = sectionX (i);
        g.setColour (look.panel);
        g.fillRoundedRectangle ((float) x, 366.0f, 266.0f, 352.0f, 10.0f);
        g.setColour (look.border);
        g.drawRoundedRectangle ((float) x, 366.0f, 266.0f, 352.0f, 10.0f, 1.0f);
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
        for (int q = 1; q <= 3; ++q)
        {
            const float fy = box.getY() + box.getHeight() * (float) q / 4.0f;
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

// The scope repaints on every tick and a section only when it changes: each part is drawn only
// where it is being repainted.
void TindralEditor::paintFxPage (juce::Graphics& g)
{
    g.setColour (look.muted);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("IN " + peakText (processor.inputPeak.load()) + "   OUT " + peakText (processor.outputPeak.load()), fxPageLayout::peakReadout,
                juce::Justification::centredRight);
    if (g.clipRegionIntersects (scopeArea.toNearestIntEdges()))
        paintScope (g, scopeArea);

    const char* const saturationNames[] = { "SOFT HARMONICS", "TAPE ROUNDING", "TUBE WARMTH" };
    for (int i = 0; i < 4; ++i)
    {
        const int x = sectionX (i);
        if (! g.clipRegionIntersects ({ x, 366, 266, 352 }))
            continue;
        const bool on = raw (sectionSwitches[i]) > 0.5f;
        const auto colour = on ? look.accent : look.muted;
        const auto box = curveBox (i);
        g.setColour (on ? look.accent : look.border);
        g.fillRoundedRectangle ((float) x + 16.0f, 412.0f, 234.0f, 2.0f, 1.0f);

        const juce::Rectangle<int> noteArea (x + 26, 426, 214, 108);
        switch (i)
        {
            case 0:
            {
                const float drive = juce::Decibels::decibelsToGain (raw ("satDrive"));
                const int mode = juce::jlimit (0, 2, (int) raw ("satMode"));
                const float mix = raw ("satMix") / 100.0f;
                plotCurve (g, box, -1.2f, 1.2f, -1.2f, 1.2f, colour, look.muted, [&] (float v) { return saturationCurve (v, drive, mode, mix); });
                break;
            }
            case 1:
            {
                const float threshold = -0.3f * raw ("compAmt"), ratio = raw ("compRatio");
                plotCurve (g, box, -48.0f, 0.0f, -48.0f, 0.0f, colour, look.muted,
                           [&] (float v) { return v < threshold ? v : threshold + (v - threshold) / ratio; });
                paintGainReduction (g, box, compHistory, 12.0f, colour);
                paintBoxNote (g, "thr " + juce::String (threshold, 1) + " dB", noteArea, look.muted);
                break;
            }
            case 2:
            {
                const float drive = juce::Decibels::decibelsToGain (raw ("clipDrive"));
                plotCurve (g, box, -1.5f, 1.5f, -1.2f, 1.2f, colour, look.muted, [&] (float v) { return clipperCurve (v, drive); });
                break;
            }
            default:
                paintGainReduction (g, box, limiterHistory, 18.0f, colour);
                paintBoxNote (g, "ceiling " + juce::String (raw ("limitCeil"), 1) + " dB", noteArea, look.muted);
                break;
        }

        juce::String readout = "-0.45 dBFS SOFT KNEE";
        if (i == 0)
            readout = saturationNames[juce::jlimit (0, 2, (int) raw ("satMode"))];
        else if (i == 1)
            readout = juce::String (processor.compReduction.load(), 1) + " dB GR";
        else if (i == 3)
            readout = juce::String (processor.limiterReduction.load(), 1) + " dB GR";
        g.setColour (on ? look.text : look.muted);
        g.setFont (look.displayFont (14.0f));
        g.drawText (readout, x + 16, i == 1 ? 690 : 660, 234, 22, juce::Justification::centred);
    }
}

void TindralEditor::paintScope (juce::Graphics& g, juce::Rectangle<float> r)
{
    // One column a physical pixel, from the processor's min/max rings as they stand.
    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int n = std::max (8, (int) (scale * r.getWidth()));
    const float y0 = r.getCentreY();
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
        g.drawText (juce::String (db), (int) r.getRight() - 30, (int) (y0 - a - 11.0f), 28, 10, juce::Justification::centredRight);
    }

    std::vector<float> highs ((size_t) n), lows ((size_t) n);
    const auto drawScope = [&] (const TindralProcessor::Scope& scope, juce::Colour colour, float strength)
    {
        constexpr int mask = TindralProcessor::Scope::size - 1;
        const int first = scope.writePos.load (std::memory_order_acquire) - scopeEntries;
        for (int i = 0; i < n; ++i)
        {
            const int from = scopeEntries * i / n;
            const int to = std::max (from + 1, scopeEntries * (i + 1) / n);
            float hi = -1.0f, lo = 1.0f;
            for (int e = from; e < to; ++e)
            {
                hi = std::max (hi, scope.max[(size_t) ((first + e) & mask)].load (std::memory_order_relaxed));
                lo = std::min (lo, scope.min[(size_t) ((first + e) & mask)].load (std::memory_order_relaxed));
            }
            if (hi < lo)
                hi = lo = 0.0f;
            highs[(size_t) i] = juce::jlimit (-1.0f, 1.0f, hi);
            lows[(size_t) i] = juce::jlimit (-1.0f, 1.0f, lo);
        }

        // Drawn column by column: the band as one run of rectangles under a gradient, each edge
        // as short vertical strokes joining neighbouring columns. At one column a pixel this
        // looks the same as filled and stroked paths and costs a fraction of them.
        const float column = 1.0f / scale;
        const float edgeWidth = column + 0.4f;
        // The radial gradient reaches its outer colour at half the height from the left edge; the
        // columns beyond that take the outer colour as a plain fill, which costs far less.
        const float gradientEnd = y0 - r.getY();
        gradientBandRects.clear();
        bandRects.clear();
        edgeRects.clear();
        for (int i = 0; i < n; ++i)
        {
            const float x = r.getX() + (float) i * column;
            const float top = y0 - highs[(size_t) i] * amplitude;
            const float bottom = y0 - lows[(size_t) i] * amplitude;
            (x < gradientEnd ? gradientBandRects : bandRects).addWithoutMerging ({ x, top, column, bottom - top });

            const int next = std::min (i + 1, n - 1);
            for (const auto& [from, to] : { std::pair { top, y0 - highs[(size_t) next] * amplitude },
                                           std::pair { bottom, y0 - lows[(size_t) next] * amplitude } })
                edgeRects.addWithoutMerging ({ x - 0.2f, std::min (from, to) - 0.5f * edgeWidth, edgeWidth, std::abs (to - from) + edgeWidth });
        }
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (strength), 0.0f, r.getY(),
                                                 colour.withAlpha (0.35f * strength), 0.0f, y0, true));
        g.fillRectList (gradientBandRects);
        g.setColour (colour.withAlpha (0.35f * strength));
        g.fillRectList (bandRects);
        g.setColour (colour.withAlpha (0.95f));
        g.fillRectList (edgeRects);
    };
    drawScope (processor.inputScope, look.soft, 0.32f);
    drawScope (processor.outputScope, look.accent, 0.5f);
}
