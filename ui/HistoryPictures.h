#pragma once

#include "ui/LivePicture.h"

#include <algorithm>
#include <vector>

// A history drawn as a line through its points, oldest at the left: each refresh redraws only the
// rows the old and the new line reach, and repaints nothing when the picture would not change.
class HistoryPicture : public LivePicture
{
public:
    // `plot`: the points' span in surface pixels, the first point on its left edge, the last on
    // its right; `length`: the number of points.
    HistoryPicture (juce::Rectangle<float> plot, int length);

    // What the picture shows over the line (texts, their plates), painted once per base.
    std::function<void (juce::Graphics&)> paintOver;

    struct Point
    {
        float x = 0.0f, y = 0.0f;  // picture pixels
    };

protected:
    // Shows the points now in ys (surface y per point, below 0 where a point shows nothing) and
    // alphas: redraws and repaints the rows the old and the new points reach.
    void showPoints();

    // The rows, in picture pixels, the points with these surface ys reach when drawn.
    virtual juce::Range<int> rowsReached (const std::vector<float>& surfaceYs) const = 0;
    virtual void drawRows (const juce::Image::BitmapData&, juce::Range<int> rows) const = 0;

    // The points in picture pixels, a point that shows nothing at y < 0.
    const std::vector<Point>& picturePoints() const;

    // Strokes a run of points (x not decreasing) with a round pen `halfWidth` pixels either side of
    // the line, clipped to `rows`; a horizontal line along the row `alsoRow` (subpixels) is stroked
    // with it when that is not negative.
    static void strokeRun (const juce::Image::BitmapData&, const Point* points, int count, float halfWidth, juce::PixelARGB colour,
                           juce::Range<int> rows, int alsoRow = -1);

    const juce::Rectangle<float> plotArea;
    std::vector<float> ys, shownYs, alphas, shownAlphas;

private:
    void drawAll() override;
    mutable std::vector<Point> points;
    juce::Image overlay;  // premultiplied, what paintOver drew
};

// A gain-reduction history hanging from the top of its plot: the area above the line filled and
// the outline, top edge included, stroked.
class GainReductionPicture : public HistoryPicture
{
public:
    GainReductionPicture (juce::Rectangle<float> plot, int length) : HistoryPicture (plot, length) { outline.reserve ((size_t) length + 2); }

    void setColour (juce::Colour c) { colour = c; }
    // The reductions in dB, oldest first; `fullScale` dB reaches the bottom of the plot.
    void show (const float* reductions, float fullScale);

private:
    juce::Range<int> rowsReached (const std::vector<float>& surfaceYs) const override;
    void drawRows (const juce::Image::BitmapData&, juce::Range<int> rows) const override;

    juce::Colour colour;
    mutable std::vector<Point> outline;
};

// The pitch roll: a dot per followed point (brighter the surer the tracker was) and a line through
// each run of them; the trace breaks where nothing was followed.
class PitchRollPicture : public HistoryPicture
{
public:
    using HistoryPicture::HistoryPicture;

    void setColours (juce::Colour line, juce::Colour dots)
    {
        lineColour = line;
        dotColour = dots;
    }
    // Per point, oldest first: the note's surface y (below 0: nothing followed) and the dot's alpha.
    void show (const float* surfaceYs, const float* dotAlphas)
    {
        std::copy (surfaceYs, surfaceYs + ys.size(), ys.begin());
        std::copy (dotAlphas, dotAlphas + alphas.size(), alphas.begin());
        showPoints();
    }

private:
    juce::Range<int> rowsReached (const std::vector<float>& surfaceYs) const override;
    void drawRows (const juce::Image::BitmapData&, juce::Range<int> rows) const override;

    juce::Colour lineColour, dotColour;
};
