#include "ui/ScopePicture.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace livePixels;

namespace
{
constexpr float bandStrength[] = { 0.32f, 0.5f };  // input, output
constexpr float amplitudeShare = 0.47f;             // of the scope's height, either side
} // namespace

void ScopePicture::setColours (juce::Colour input, juce::Colour output)
{
    for (int t = 0; t < 2; ++t)
    {
        const auto colour = t == 0 ? input : output;
        const auto inner = colour.withAlpha (bandStrength[t]), outer = colour.withAlpha (0.35f * bandStrength[t]);
        for (size_t i = 0; i < gradients[(size_t) t].size(); ++i)
            gradients[(size_t) t][i] = inner.interpolatedWith (outer, (float) i / 256.0f).getPixelARGB();
        plains[(size_t) t] = outer.getPixelARGB();
        edgeColours[(size_t) t] = colour.withAlpha (0.95f).getPixelARGB();
    }
}

void ScopePicture::layOut()
{
    const float s = scale();
    numColumns = std::max (8, (int) (s * scopeArea.getWidth()));
    firstColumn = juce::roundToInt (toPictureX (scopeArea.getX()));
    centreRow = toPictureY (scopeArea.getCentreY());
    amplitude = amplitudeShare * scopeArea.getHeight() * s;
    // The gradient is centred on the scope's top edge at the surface's left edge and reaches its
    // outer colour at half the scope's height; the columns beyond take the outer colour plainly.
    gradientCentre = { toPictureX (0.0f), toPictureY (scopeArea.getY()) };
    gradientRadius = 0.5f * scopeArea.getHeight() * s;
    gradientColumns = juce::jlimit (0, numColumns, (int) std::ceil (gradientCentre.x + gradientRadius) - firstColumn);
    // An edge is a stroke one column plus 0.4 surface pixels wide, reaching a fifth of a surface
    // pixel into each neighbouring column.
    edgeHalfWidth = toSubpixels (0.5f * (1.0f + 0.4f * s));
    edgeReach = std::min (subpixels, toSubpixels (0.2f * s));

    for (auto* traces : { &now, &shown })
        for (auto& trace : *traces)
        {
            trace.tops.assign ((size_t) numColumns, toSubpixels (centreRow));
            trace.bottoms.assign ((size_t) numColumns, toSubpixels (centreRow));
        }
    levelRows.resize ((size_t) (4 * image.getHeight()));
    for (auto& column : samples)
        column.assign ((size_t) numColumns, 0.0f);
    baseByColumn.resize ((size_t) (image.getWidth() * image.getHeight()));
    shownByColumn.resize (baseByColumn.size());
    // Room for the columns on show and those that moved off since the last refresh.
    kept.assign ((size_t) (numColumns + 256), KeptColumn {});
    keptPixels.assign (kept.size() * (size_t) image.getHeight(), juce::PixelARGB());
    shownKept.assign ((size_t) image.getWidth(), ShownKept {});
}

void ScopePicture::readNow()
{
    if (readTraces != nullptr)
        firstNumber = readTraces (numColumns, samples[0].data(), samples[1].data(), samples[2].data(), samples[3].data());
    for (size_t t = 0; t < 2; ++t)
        for (size_t i = 0; i < (size_t) numColumns; ++i)
        {
            now[t].tops[i] = toSubpixels (centreRow - juce::jlimit (-1.0f, 1.0f, samples[2 * t][i]) * amplitude);
            now[t].bottoms[i] = toSubpixels (centreRow - juce::jlimit (-1.0f, 1.0f, samples[2 * t + 1][i]) * amplitude);
        }
}

void ScopePicture::drawAll()
{
    layOut();
    readNow();
    // The base and the image are also kept column by column: columns are drawn down their rows.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData under (base, juce::Image::BitmapData::readOnly);
    for (int x = 0; x < data.width; ++x)
        for (int y = 0; y < data.height; ++y)
            shownByColumn[(size_t) (x * data.height + y)] = baseByColumn[(size_t) (x * data.height + y)] = *pixelAt (under, x, y);
    const juce::Range<int> wholeColumn (0, image.getHeight());
    ChangedRows changed;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        if (isDrawnInPlace (x))
            drawColumn (data, x, &wholeColumn, 1, changed);
        else
            drawKept (data, x, changed);
    }
    shown = now;
}

// The rows of column x that can differ between the traces as shown and as they are now: around
// each trace's top and bottom ends, over the trace columns whose bands or edges reach into x.
// Rows between them lie inside (or outside) both bands alike and keep their pixels.
int ScopePicture::changedZones (int x, std::array<juce::Range<int>, 4>& zones) const
{
    const int i = x - firstColumn;
    int count = 0;
    for (size_t t = 0; t < 2; ++t)
        for (const bool top : { true, false })
        {
            int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
            for (int j = std::max (i - 1, 0); j <= std::min (i + 2, numColumns - 1); ++j)
                for (const auto* traces : { &now, &shown })
                {
                    const int end = top ? (*traces)[t].tops[(size_t) j] : (*traces)[t].bottoms[(size_t) j];
                    low = std::min (low, end);
                    high = std::max (high, end);
                }
            if (low <= high)
                zones[(size_t) count++] = juce::Range<int> ((low - edgeHalfWidth) >> 8, ((high + edgeHalfWidth - 1) >> 8) + 1)
                                              .getIntersectionWith ({ 0, image.getHeight() });
        }

    // In row order, overlapping zones joined.
    std::sort (zones.begin(), zones.begin() + count, [] (auto a, auto b) { return a.getStart() < b.getStart(); });
    int joined = 0;
    for (int z = 0; z < count; ++z)
    {
        if (zones[(size_t) z].isEmpty())
            continue;
        if (joined > 0 && zones[(size_t) z].getStart() <= zones[(size_t) joined - 1].getEnd())
            zones[(size_t) joined - 1] = zones[(size_t) joined - 1].getUnionWith (zones[(size_t) z]);
        else
            zones[(size_t) joined++] = zones[(size_t) z];
    }
    return joined;
}

// How much of each row in `rows` of column x one trace's band covers, and its edges: the edges of
// the trace columns on either side reach into this one.
void ScopePicture::coverColumn (const Trace& trace, int x, juce::Range<int> rows, std::uint8_t* band, std::uint8_t* edge) const
{
    const int first = rows.getStart();
    std::fill (band, band + rows.getLength(), (std::uint8_t) 0);
    std::fill (edge, edge + rows.getLength(), (std::uint8_t) 0);

    // A span covers its first and last rows in part and the rows between in full.
    const auto addSpan = [&] (std::uint8_t* levels, int y1, int y2, int coverage)
    {
        const auto covered = rows.getIntersectionWith ({ y1 >> 8, ((y2 - 1) >> 8) + 1 });
        if (covered.isEmpty())
            return;
        const int full = (255 * coverage) >> 8;
        const auto add = [&] (int row, int level)
        {
            auto& l = levels[row - first];
            l = (std::uint8_t) std::min (255, l + level);
        };
        const int top = covered.getStart(), bottom = covered.getEnd() - 1;
        add (top, (rowLevel (y1, y2, top) * coverage) >> 8);
        if (bottom > top)
            add (bottom, (rowLevel (y1, y2, bottom) * coverage) >> 8);
        for (auto* l = levels + (top + 1 - first); l < levels + (bottom - first); ++l)
            *l = (std::uint8_t) std::min (255, *l + full);
    };

    const int i = x - firstColumn;
    if (i >= 0 && i < numColumns)
        addSpan (band, trace.tops[(size_t) i], trace.bottoms[(size_t) i], subpixels);
    for (int j = std::max (i - 1, 0); j <= std::min (i + 1, numColumns - 1); ++j)
    {
        const int next = std::min (j + 1, numColumns - 1);
        const int coverage = j == i ? subpixels : edgeReach;
        for (const auto* ends : { &trace.tops, &trace.bottoms })
        {
            const int a = (*ends)[(size_t) j], b = (*ends)[(size_t) next];
            addSpan (edge, std::min (a, b) - edgeHalfWidth, std::max (a, b) + edgeHalfWidth, coverage);
        }
    }
}

// Draws the zones (rows, in order) of column x afresh from the base: the input's band and edges,
// then the output's. Only pixels that come out different are written; `changed` grows by their rows
// above the centre and below it.
void ScopePicture::drawColumn (const juce::Image::BitmapData& data, int x, const juce::Range<int>* zones, int count, ChangedRows& changed)
{
    const auto rows = juce::Range<int> (zones[0].getStart(), zones[count - 1].getEnd()).getIntersectionWith ({ 0, data.height });
    if (rows.isEmpty())
        return;
    const int n = rows.getLength();
    std::uint8_t* levels[4] = { levelRows.data(), levelRows.data() + n, levelRows.data() + 2 * n, levelRows.data() + 3 * n };
    coverColumn (now[0], x, rows, levels[0], levels[1]);
    coverColumn (now[1], x, rows, levels[2], levels[3]);

    const int i = x - firstColumn;
    const bool graded = i >= 0 && i < gradientColumns;
    const float dx = (float) x - gradientCentre.x;
    const auto* baseColumn = baseByColumn.data() + (size_t) x * (size_t) data.height;
    auto* shownColumn = shownByColumn.data() + (size_t) x * (size_t) data.height;
    for (int z = 0; z < count; ++z)
    for (int row = std::max (zones[z].getStart(), 0); row < std::min (zones[z].getEnd(), data.height); ++row)
    {
        const int k = row - rows.getStart();
        auto pixel = baseColumn[row];
        for (size_t t = 0; t < 2; ++t)
        {
            if (const int band = levels[2 * t][k]; band > 0)
            {
                if (graded)
                {
                    const float dy = (float) row - gradientCentre.y;
                    const auto step = (size_t) std::min (256, (int) (256.0f * std::sqrt (dx * dx + dy * dy) / gradientRadius));
                    blend (pixel, gradients[t][step], band);
                }
                else
                {
                    blend (pixel, plains[t], band);
                }
            }
            if (const int edge = levels[2 * t + 1][k]; edge > 0)
                blend (pixel, edgeColours[t], edge);
        }

        auto& shownPixel = shownColumn[row];
        if (shownPixel.getRed() != pixel.getRed() || shownPixel.getGreen() != pixel.getGreen() || shownPixel.getBlue() != pixel.getBlue())
        {
            shownPixel = pixel;
            *pixelAt (data, x, row) = pixel;
            changed.add (row, (float) row >= centreRow);
        }
    }
}

// The gradient's columns depend on where they are, and the newest columns' edges on columns still
// to come: those are drawn in place. Every other column is a kept one.
bool ScopePicture::isDrawnInPlace (int x) const
{
    const int i = x - firstColumn;
    return i <= gradientColumns || i >= numColumns - 3;
}

std::array<int, 16> ScopePicture::dataOf (int i) const
{
    std::array<int, 16> data {};
    size_t k = 0;
    for (const auto& trace : now)
        for (int j = i - 1; j <= i + 2; ++j)
        {
            data[k++] = trace.tops[(size_t) j];
            data[k++] = trace.bottoms[(size_t) j];
        }
    return data;
}

// Draws trace column i over nothing into a slot: the input's band and edges, then the output's.
void ScopePicture::keepColumn (int slot, int i)
{
    const int height = image.getHeight();
    const juce::Range<int> rows (0, height);
    std::uint8_t* levels[4] = { levelRows.data(), levelRows.data() + height, levelRows.data() + 2 * height, levelRows.data() + 3 * height };
    const int x = firstColumn + i;
    coverColumn (now[0], x, rows, levels[0], levels[1]);
    coverColumn (now[1], x, rows, levels[2], levels[3]);

    auto* column = keptPixels.data() + (size_t) slot * (size_t) height;
    auto& slotColumn = kept[(size_t) slot];
    slotColumn.plain = {};
    int top = height, bottom = 0, runStart = 0;
    for (int row = 0; row < height; ++row)
    {
        juce::PixelARGB pixel (0, 0, 0, 0);
        for (size_t t = 0; t < 2; ++t)
        {
            if (const int band = levels[2 * t][row]; band > 0)
                pixel.blend (plains[t], (juce::uint32) band);
            if (const int edge = levels[2 * t + 1][row]; edge > 0)
                pixel.blend (edgeColours[t], (juce::uint32) edge);
        }
        column[row] = pixel;
        if (pixel.getAlpha() != 0)
        {
            top = std::min (top, row);
            bottom = row + 1;
        }
        if (row > 0 && pixel.getNativeARGB() != column[row - 1].getNativeARGB())
            runStart = row;
        if (pixel.getAlpha() != 0 && row + 1 - runStart > slotColumn.plain.getLength())
        {
            slotColumn.plain = { runStart, row + 1 };
            slotColumn.plainColour = pixel.getNativeARGB();
        }
    }
    slotColumn.rows = top < bottom ? juce::Range<int> (top, bottom) : juce::Range<int>();
    ++slotColumn.version;
}

// Shows the kept drawing of picture column x's trace column: drawn first if it is new or its data
// changed, then taken onto the base where it differs from the kept drawing the column showed.
void ScopePicture::drawKept (const juce::Image::BitmapData& data, int x, ChangedRows& changed)
{
    const int i = x - firstColumn;
    const auto number = firstNumber + i;
    const int slot = (int) (((number % (std::int64_t) kept.size()) + (std::int64_t) kept.size()) % (std::int64_t) kept.size());
    auto& column = kept[(size_t) slot];
    const auto drawnFrom = dataOf (i);
    if (column.number != number || column.drawnFrom != drawnFrom)
    {
        keepColumn (slot, i);
        column.number = number;
        column.drawnFrom = drawnFrom;
    }

    auto& shownColumn = shownKept[(size_t) x];
    if (shownColumn.slot == slot && shownColumn.version == column.version)
        return;
    const int height = data.height;
    const bool wasKept = shownColumn.slot >= 0 && kept[(size_t) shownColumn.slot].version == shownColumn.version;
    const auto* before = wasKept ? keptPixels.data() + (size_t) shownColumn.slot * (size_t) height : nullptr;
    const auto* after = keptPixels.data() + (size_t) slot * (size_t) height;
    const auto* baseColumn = baseByColumn.data() + (size_t) x * (size_t) height;
    auto* shownPixels = shownByColumn.data() + (size_t) x * (size_t) height;

    // Rows the column showed something in that it no longer covers go back to the base; what a
    // column showed before it was kept is not known, so all of it is looked at.
    auto rows = juce::Range<int> (0, height);
    if (wasKept)
        rows = unite (column.rows, shownColumn.rows);
    // Where both drawings are one plain colour alike, nothing changes.
    auto same = juce::Range<int>();
    if (wasKept && kept[(size_t) shownColumn.slot].plainColour == column.plainColour)
        same = kept[(size_t) shownColumn.slot].plain.getIntersectionWith (column.plain);
    for (int row = rows.getStart(); row < rows.getEnd(); ++row)
    {
        if (row == same.getStart() && ! same.isEmpty())
        {
            row = same.getEnd() - 1;
            continue;
        }
        const auto drawn = after[row];
        if (before != nullptr && before[row].getNativeARGB() == drawn.getNativeARGB())
            continue;
        auto pixel = baseColumn[row];
        if (drawn.getAlpha() != 0)
            pixel.blend (drawn);
        auto& shownPixel = shownPixels[row];
        if (shownPixel.getRed() == pixel.getRed() && shownPixel.getGreen() == pixel.getGreen() && shownPixel.getBlue() == pixel.getBlue())
            continue;
        shownPixel = pixel;
        *pixelAt (data, x, row) = pixel;
        changed.add (row, (float) row >= centreRow);
    }
    shownColumn = { slot, column.version, column.rows };
}

void ScopePicture::refresh()
{
    if (! isReady())
    {
        repaint();  // its paint draws the traces as they stand then
        return;
    }
    const auto shownFirst = firstNumber;
    readNow();
    const auto same = [] (const Trace& a, const Trace& b) { return a.tops == b.tops && a.bottoms == b.bottoms; };
    if (firstNumber == shownFirst && same (now[0], shown[0]) && same (now[1], shown[1]))
        return;  // a scope that stands still, as when no audio plays

    const auto moved = [this] (int i)
    {
        if (i < 0 || i >= numColumns)
            return false;
        for (size_t t = 0; t < 2; ++t)
            if (now[t].tops[(size_t) i] != shown[t].tops[(size_t) i] || now[t].bottoms[(size_t) i] != shown[t].bottoms[(size_t) i])
                return true;
        return false;
    };

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::array<juce::Range<int>, 4> zones;
    ChangedRows changed;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        if (! isDrawnInPlace (x))
        {
            drawKept (data, x, changed);
            continue;
        }
        // A column shows the bands of its own trace column and the edges of its neighbours'.
        const int i = x - firstColumn;
        if (! (moved (i - 1) || moved (i) || moved (i + 1) || moved (i + 2)))
            continue;
        if (const int count = changedZones (x, zones); count > 0)
            drawColumn (data, x, zones.data(), count, changed);
    }
    shown = now;

    for (const bool below : { false, true })
        if (changed.first[below] <= changed.last[below])
            repaintPixels ({ 0, changed.first[below], image.getWidth(), changed.last[below] + 1 - changed.first[below] });
}
