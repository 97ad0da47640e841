// The live pictures drawn pixel by pixel against the same data drawn the way the editor drew them
// with JUCE's paths and rectangle lists, at 100 % and 200 %; and a picture brought up to date step
// by step against one drawn from scratch.
#include "ui/FxPageLayout.h"
#include "ui/HistoryPictures.h"
#include "ui/ScopePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int historyLength = 240;
const juce::Colour inputColour { 0xffa8b8b0 }, outputColour { 0xffc8e85a }, dotColour { 0xff9fd0c0 };

void paintBackground (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e2a24), 560.0f, 320.0f, juce::Colour (0xff0a0e0c), 0.0f, 800.0f, true));
    g.fillAll();
}

// What a picture shows at a pixel scale, as the window would show it.
juce::Image render (juce::Component& picture, float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) picture.getWidth() * scale), juce::roundToInt ((float) picture.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    picture.paintEntireComponent (g, false);
    return image;
}

// The same area drawn by `draw` in surface pixels over the same background.
juce::Image renderReference (juce::Rectangle<int> bounds, float scale, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) bounds.getWidth() * scale), juce::roundToInt ((float) bounds.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::translation ((float) -bounds.getX(), (float) -bounds.getY()).scaled (scale));
    paintBackground (g);
    draw (g);
    return image;
}

// Mean absolute difference per channel, in 1/255.
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    EXPECT_EQ (a.getBounds(), b.getBounds());
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return sum / (3.0 * a.getWidth() * a.getHeight());
}

//==============================================================================
// The scope: a drum loop, a hit every quarter of its width decaying fast, the output with a rough tail.
struct DrumLoop
{
    float shift = 0.0f;  // of the scope's width, as time moves on

    // Returns the number of the first column, as the editor counts them.
    std::int64_t operator() (int columns, float* inHighs, float* inLows, float* outHighs, float* outLows) const
    {
        const auto first = (std::int64_t) std::floor (shift * (float) columns);
        for (int i = 0; i < columns; ++i)
        {
            const float t = (float) (first + i) / (float) columns;
            const float level = 0.8f * std::exp (-std::fmod (t, 0.25f) / 0.03f);
            const float rough = 0.1f * std::abs (std::sin (2711.0f * t));
            inHighs[i] = level;
            inLows[i] = -level;
            outHighs[i] = std::min (1.0f, 1.1f * level + rough);
            outLows[i] = -std::min (1.0f, 1.1f * level + 0.6f * rough);
        }
        return first;
    }
};

// The scope as the editor drew it with rectangle lists: per column a band (a radial gradient near
// the left end) and short strokes joining the neighbouring columns' ends.
void referenceScope (juce::Graphics& g, const DrumLoop& loop)
{
    const auto r = fxPageLayout::scopeArea;
    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int n = std::max (8, (int) (scale * r.getWidth()));
    const float y0 = r.getCentreY(), amplitude = 0.47f * r.getHeight();
    std::vector<float> inHighs ((size_t) n), inLows ((size_t) n), outHighs ((size_t) n), outLows ((size_t) n);
    loop (n, inHighs.data(), inLows.data(), outHighs.data(), outLows.data());

    const auto drawTrace = [&] (const std::vector<float>& highs, const std::vector<float>& lows, juce::Colour colour, float strength)
    {
        const float column = 1.0f / scale, edgeWidth = column + 0.4f, gradientEnd = y0 - r.getY();
        juce::RectangleList<float> gradientBand, band, edges;
        for (int i = 0; i < n; ++i)
        {
            const float x = r.getX() + (float) i * column;
            const float top = y0 - highs[(size_t) i] * amplitude, bottom = y0 - lows[(size_t) i] * amplitude;
            (x < gradientEnd ? gradientBand : band).addWithoutMerging ({ x, top, column, bottom - top });
            const int next = std::min (i + 1, n - 1);
            for (const auto& [from, to] : { std::pair { top, y0 - highs[(size_t) next] * amplitude }, std::pair { bottom, y0 - lows[(size_t) next] * amplitude } })
                edges.addWithoutMerging ({ x - 0.2f, std::min (from, to) - 0.5f * edgeWidth, edgeWidth, std::abs (to - from) + edgeWidth });
        }
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (strength), 0.0f, r.getY(), colour.withAlpha (0.35f * strength), 0.0f, y0, true));
        g.fillRectList (gradientBand);
        g.setColour (colour.withAlpha (0.35f * strength));
        g.fillRectList (band);
        g.setColour (colour.withAlpha (0.95f));
        g.fillRectList (edges);
    };
    drawTrace (inHighs, inLows, inputColour, 0.32f);
    drawTrace (outHighs, outLows, outputColour, 0.5f);
}

struct ScopeFixture
{
    DrumLoop loop;
    ScopePicture picture { fxPageLayout::scopeArea };

    ScopeFixture()
    {
        picture.setBounds (fxPageLayout::scopeWithEdges);
        picture.setColours (inputColour, outputColour);
        picture.paintUnder = paintBackground;
        picture.readTraces = [this] (int columns, float* a, float* b, float* c, float* d) { return loop (columns, a, b, c, d); };
    }
};

//==============================================================================
// A gain-reduction history with steps: 11 dB (which scrolls out first), none, 6 dB, 2 dB, then 10 dB,
// on a plot 234 x 120.
const juce::Rectangle<int> historyBox { 306, 420, 234, 120 };

std::vector<float> gainReductionSteps (int shift = 0)
{
    std::vector<float> values ((size_t) historyLength);
    for (int i = 0; i < historyLength; ++i)
    {
        const int t = i + shift;
        values[(size_t) i] = t < 20 ? 11.0f : t < 80 ? 0.0f : t < 140 ? 6.0f : t < 190 ? 2.0f : t < 230 ? 10.0f : 4.0f + 0.1f * (float) (t % 7);
    }
    return values;
}

// The history as the editor stroked and filled it as one path.
void referenceGainReduction (juce::Graphics& g, const std::vector<float>& values, float fullScale, juce::Colour colour)
{
    const auto area = historyBox.toFloat().reduced (8.0f);
    juce::Path shape;
    shape.startNewSubPath (area.getTopLeft());
    for (int i = 0; i < historyLength; ++i)
    {
        const float v = juce::jlimit (0.0f, 1.0f, values[(size_t) i] / fullScale);
        shape.lineTo (area.getX() + area.getWidth() * (float) i / (float) (historyLength - 1), area.getY() + v * area.getHeight());
    }
    shape.lineTo (area.getTopRight());
    shape.closeSubPath();
    g.setColour (colour.withAlpha (0.35f));
    g.fillPath (shape);
    g.setColour (colour);
    g.strokePath (shape, juce::PathStrokeType (1.2f));
}

//==============================================================================
// A pitch roll with a slide and a jump: a high note (which scrolls out first), nothing, a slide up
// four semitones, a held note, a jump down seven, gaps where nothing was followed.
const juce::Rectangle<int> rollBox { 580, 180, 508, 330 };
const juce::Rectangle<float> rollPlot { 614.0f, 190.0f, 468.0f, 320.0f };
constexpr float rollCentreY = 350.0f, rollPixelsPerSemitone = 160.0f / 12.0f;

struct Roll
{
    std::vector<float> ys, alphas;
};

Roll slideAndJump (int shift = 0)
{
    Roll roll { std::vector<float> ((size_t) historyLength, -1.0f), std::vector<float> ((size_t) historyLength, 0.15f) };
    for (int i = 0; i < historyLength; ++i)
    {
        const int t = i + shift;
        float note = t < 15 ? 67.0f : -1.0f;
        if (t >= 40 && t < 120)
            note = 60.0f + 4.0f * (float) (t - 40) / 80.0f;
        else if (t >= 120 && t < 180)
            note = 64.0f;
        else if (t >= 180 && t < 236 && t != 200)
            note = 57.0f;
        roll.ys[(size_t) i] = note < 0.0f ? -1.0f : rollCentreY - (note - 60.0f) * rollPixelsPerSemitone;
        roll.alphas[(size_t) i] = 0.5f * (float) (t % 10) / 10.0f + 0.15f;
    }
    return roll;
}

// The roll as the editor drew it: a small square per point, then one stroked path per run.
void referenceRoll (juce::Graphics& g, const Roll& roll)
{
    juce::Path trace;
    bool drawing = false;
    for (int i = 0; i < historyLength; ++i)
    {
        const float y = roll.ys[(size_t) i];
        if (y < 0.0f)
        {
            drawing = false;
            continue;
        }
        const juce::Point<float> p { rollPlot.getX() + rollPlot.getWidth() * (float) i / (float) (historyLength - 1), y };
        drawing ? trace.lineTo (p) : trace.startNewSubPath (p);
        drawing = true;
        g.setColour (dotColour.withAlpha (roll.alphas[(size_t) i]));
        g.fillRect (p.x - 1.0f, p.y - 1.0f, 2.0f, 2.0f);
    }
    g.setColour (outputColour);
    g.strokePath (trace, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void setUpRoll (PitchRollPicture& picture)
{
    picture.setBounds (rollBox);
    picture.setColours (outputColour, dotColour);
    picture.paintUnder = paintBackground;
}

void setUpGainReduction (GainReductionPicture& picture)
{
    picture.setBounds (historyBox);
    picture.setColour (outputColour);
    picture.paintUnder = paintBackground;
}
} // namespace

//==============================================================================
class LivePicturesAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P (LivePicturesAtScale, PixelDrawingLooksLikeThePathDrawing)
{
    const float scale = GetParam();

    ScopeFixture scope;
    const auto scopeReference = renderReference (scope.picture.getBounds(), scale, [&] (juce::Graphics& g) { referenceScope (g, scope.loop); });
    EXPECT_LT (meanDifference (render (scope.picture, scale), scopeReference), 1.0) << "scope";

    GainReductionPicture history (historyBox.toFloat().reduced (8.0f), historyLength);
    setUpGainReduction (history);
    const auto steps = gainReductionSteps();
    history.show (steps.data(), 12.0f);
    const auto historyReference = renderReference (historyBox, scale, [&] (juce::Graphics& g) { referenceGainReduction (g, steps, 12.0f, outputColour); });
    EXPECT_LT (meanDifference (render (history, scale), historyReference), 1.0) << "gain-reduction history";

    PitchRollPicture roll (rollPlot, historyLength);
    setUpRoll (roll);
    const auto trace = slideAndJump();
    roll.show (trace.ys.data(), trace.alphas.data());
    const auto rollReference = renderReference (rollBox, scale, [&] (juce::Graphics& g) { referenceRoll (g, trace); });
    EXPECT_LT (meanDifference (render (roll, scale), rollReference), 1.0) << "pitch roll";
}

// Brought up to date from what it showed, a picture equals one drawn from scratch with the new data.
TEST_P (LivePicturesAtScale, UpdatingEqualsDrawingFromScratch)
{
    const float scale = GetParam();

    ScopeFixture moving;
    render (moving.picture, scale);
    for (const float shift : { 0.013f, 0.02f, 0.5f })
    {
        moving.loop.shift = shift;
        moving.picture.refresh();
        ScopeFixture fresh;
        fresh.loop.shift = shift;
        EXPECT_EQ (meanDifference (render (moving.picture, scale), render (fresh.picture, scale)), 0.0) << "scope moved to " << shift;
    }

    // The histories scrolled on by a few points at a time, as the refresh moves them.
    GainReductionPicture history (historyBox.toFloat().reduced (8.0f), historyLength);
    PitchRollPicture roll (rollPlot, historyLength);
    setUpGainReduction (history);
    setUpRoll (roll);
    for (int shift = 0; shift <= 60; shift += 3)
    {
        const auto steps = gainReductionSteps (shift);
        const auto trace = slideAndJump (shift);
        history.show (steps.data(), 12.0f);
        roll.show (trace.ys.data(), trace.alphas.data());
        if (shift == 0)
        {
            render (history, scale);
            render (roll, scale);
            continue;
        }

        GainReductionPicture freshHistory (historyBox.toFloat().reduced (8.0f), historyLength);
        PitchRollPicture freshRoll (rollPlot, historyLength);
        setUpGainReduction (freshHistory);
        setUpRoll (freshRoll);
        freshHistory.show (steps.data(), 12.0f);
        freshRoll.show (trace.ys.data(), trace.alphas.data());
        EXPECT_EQ (meanDifference (render (history, scale), render (freshHistory, scale)), 0.0) << "history scrolled by " << shift;
        EXPECT_EQ (meanDifference (render (roll, scale), render (freshRoll, scale)), 0.0) << "roll scrolled by " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P (Zoom, LivePicturesAtScale, ::testing::Values (1.0f, 2.0f));
