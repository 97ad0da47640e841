#pragma once

#include "ui/LivePicture.h"

#include <array>
#include <cstdint>
#include <vector>

// The FX page's scope: for the input and then the output, per physical pixel column the band
// between its lowest and highest sample (a radial gradient near the left end, a plain fill beyond)
// with both edges stroked. A refresh redraws only the columns whose band moved and repaints only
// the rows that changed, in strips.
class ScopePicture : public LivePicture
{
public:
    // `scope`: where the traces are drawn, in surface pixels, inside the picture's bounds.
    explicit ScopePicture (juce::Rectangle<float> scope) : scopeArea (scope) {}

    void setColours (juce::Colour input, juce::Colour output);

    // Reads the traces as they stand, for `columns` columns (one per physical pixel): the input's
    // highest and lowest sample (-1..1) per column, then the output's.
    std::function<void (int columns, float* inputHighs, float* inputLows, float* outputHighs, float* outputLows)> readTraces;

    // Reads the traces and shows them: draws the columns that moved, repaints the rows that changed.
    void refresh();

    static constexpr int stripWidth = 64;  // columns repainted as one rectangle

private:
    struct Trace
    {
        std::vector<int> tops, bottoms;  // picture rows in subpixels
    };

    void drawAll() override;
    void layOut();
    void readNow();
    void coverColumn (const Trace&, int x, juce::Range<int> rows, std::uint8_t* band, std::uint8_t* edge) const;
    void drawColumn (const juce::Image::BitmapData&, int x, const juce::Range<int>* zones, int count, std::array<juce::Range<int>, 2>& changed);
    int changedZones (int x, std::array<juce::Range<int>, 4>& zones) const;

    const juce::Rectangle<float> scopeArea;
    juce::Colour inputColour, outputColour;

    int numColumns = 0;
    int firstColumn = 0;  // the picture column of a trace's column 0
    float centreRow = 0.0f, amplitude = 0.0f;
    int gradientColumns = 0;
    juce::Point<float> gradientCentre;
    float gradientRadius = 1.0f;
    int edgeHalfWidth = 0, edgeReach = 0;  // subpixels; the share of a neighbouring column an edge covers
    std::array<std::array<juce::PixelARGB, 257>, 2> gradients {};
    std::array<juce::PixelARGB, 2> plains {}, edgeColours {};

    std::array<Trace, 2> now, shown;
    std::array<std::vector<float>, 4> samples;  // as read: input highs, lows, output highs, lows
    std::vector<std::uint8_t> levelRows;  // a column's band and edge levels per row, for both traces
    std::vector<juce::PixelRGB> baseByColumn, shownByColumn;  // the base and the image, column after column
    std::vector<juce::Range<int>> stripRows;  // per strip: rows changed above the centre, then below
};
