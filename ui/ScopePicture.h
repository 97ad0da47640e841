#pragma once

#include "ui/LivePicture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

// The FX page's scope: for the input and then the output, per physical pixel column the band
// between its lowest and highest sample (a radial gradient near the left end, a plain fill beyond)
// with both edges stroked. Trace columns are numbered from the start of time, so as the scope moves
// a column keeps its number and its drawing: most columns are drawn once, over nothing, and the
// picture takes them onto its base where they differ from what it showed. The columns at the ends
// (the gradient, the newest) are drawn in place, only in the rows their bands and edges can have
// changed. Only the rows that changed are repainted.
class ScopePicture : public LivePicture
{
public:
    // `scope`: where the traces are drawn, in surface pixels, inside the picture's bounds.
    explicit ScopePicture (juce::Rectangle<float> scope) : scopeArea (scope) {}

    void setColours (juce::Colour input, juce::Colour output);

    // Reads the traces as they stand, for `columns` columns (one per physical pixel): the input's
    // highest and lowest sample (-1..1) per column, then the output's; returns the number of the
    // first column, counted from the start of time.
    std::function<std::int64_t (int columns, float* inputHighs, float* inputLows, float* outputHighs, float* outputLows)> readTraces;

    // Reads the traces and shows them: draws the columns that moved, repaints the rows that changed.
    void refresh();

private:
    struct Trace
    {
        std::vector<int> tops, bottoms;  // picture rows in subpixels
    };

    void drawAll() override;
    void layOut();
    void readNow();
    void coverColumn (const Trace&, int x, juce::Range<int> rows, std::uint8_t* band, std::uint8_t* edge) const;
    // The rows a refresh changed, above the centre and below it: each part is repainted as one
    // rectangle across the picture, which costs the window less than many small ones.
    struct ChangedRows
    {
        std::array<int, 2> first { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() }, last { -1, -1 };
        void add (int row, bool below)
        {
            first[below] = std::min (first[below], row);
            last[below] = std::max (last[below], row);
        }
    };
    void drawColumn (const juce::Image::BitmapData&, int x, const juce::Range<int>* zones, int count, ChangedRows& changed);
    int changedZones (int x, std::array<juce::Range<int>, 4>& zones) const;
    bool isDrawnInPlace (int x) const;
    void drawKept (const juce::Image::BitmapData&, int x, ChangedRows& changed);
    void keepColumn (int slot, int i);

    // A trace column drawn over nothing, kept in a ring by its number: the data it was drawn from
    // (its own ends and its neighbours', which its edges join), a version that changes with each
    // drawing, and the rows it covers.
    struct KeptColumn
    {
        std::int64_t number = std::numeric_limits<std::int64_t>::min();
        std::array<int, 16> drawnFrom {};
        int version = 0;
        juce::Range<int> rows;
        juce::Range<int> plain;  // the longest run of rows of one colour, inside the bands
        juce::uint32 plainColour = 0;
    };
    std::array<int, 16> dataOf (int i) const;
    std::vector<KeptColumn> kept;
    std::vector<juce::PixelARGB> keptPixels;  // column after column
    // What each picture column shows of a kept column: its slot and version (slot -1: drawn in place).
    struct ShownKept
    {
        int slot = -1, version = 0;
        juce::Range<int> rows;
    };
    std::vector<ShownKept> shownKept;
    std::int64_t firstNumber = 0;  // the number of trace column 0

    const juce::Rectangle<float> scopeArea;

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
};
