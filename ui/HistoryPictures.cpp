/*
 * Keeps history plots as pixels and redraws only the rows that can have changed. A picture fills
 * ys with surface heights, where a negative value means no point, and hands over to showPoints.
 * That restores the rows reached by the old and new traces, lets the picture's own drawRows paint
 * them again and blends the overlay last. The drawing works out how much of each pixel is covered
 * in steps of 1/256, clipped to the rows being redrawn.
 */
#include "ui/HistoryPictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace livePixels;

namespace
{
constexpr float gainReductionLineWidth = 1.2f, rollLineWidth = 2.0f, rollDotSize = 2.0f;  // surface pixels

// The share (of 256) of column x that the span [from, to) covers.
int columnCoverage (int x, float from, float to)
{
    // For a span from 3.25 to 10, column 3 gets 0.75 of 256 = 192. Columns outside the span come
    // out negative and are clamped to 0.
    return juce::jlimit (0, subpixels, toSubpixels (std::min (to, (float) x + 1.0f) - std::max (from, (float) x)));
}
} // namespace

HistoryPicture::HistoryPicture (juce::Rectangle<float> plot, int length)
    : plotArea (plot),
      ys ((size_t) length, -1.0f), shownYs ((size_t) length, -1.0f), alphas ((size_t) length, 0.0f), shownAlphas ((size_t) length, 0.0f)
{
    // Room is reserved once, so the resize in picturePoints does not allocate while ys keeps this
    // length.
    points.reserve ((size_t) length + 2);
}

// Spreads the points evenly over the plot, the first on its left edge and the last on its right.
// The result is a shared buffer that the next call overwrites. A missing point keeps -1 instead of
// being converted, so the callers' tests for a negative y still work.
const std::vector<HistoryPicture::Point>& HistoryPicture::picturePoints() const
{
    const auto count = ys.size();
    points.resize (count);
    for (size_t i = 0; i < count; ++i)
    {
        const float surfaceX = plotArea.getX() + plotArea.getWidth() * (float) i / (float) std::max<size_t> (1, count - 1);
        points[i] = { toPictureX (surfaceX), ys[i] < 0.0f ? -1.0f : toPictureY (ys[i]) };
    }
    return points;
}

void HistoryPicture::drawAll()
{
    // Cleared first, so that without a paintOver no earlier overlay is blended in.
    overlay = {};
    if (paintOver != nullptr)
    {
        overlay = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics g (overlay);
        // Scales and shifts so that paintOver can draw in surface coordinates although the overlay
        // starts at the picture's own corner.
        g.addTransform (juce::AffineTransform::scale (scale()).translated ((float) -pixelArea().getX(), (float) -pixelArea().getY()));
        paintOver (g);
    }
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    drawRows (data, { 0, image.getHeight() });
    if (overlay.isValid())
        blendOverlay (data, juce::Image::BitmapData (overlay, juce::Image::BitmapData::readOnly), image.getBounds());
    // Records what the image now holds; showPoints compares against it and needs it to know which
    // rows to clear.
    shownYs = ys;
    shownAlphas = alphas;
}

void HistoryPicture::showPoints()
{
    if (! isReady())
    {
        repaint();  // its paint draws the points
        return;
    }
    if (ys == shownYs && alphas == shownAlphas)
        return;

    // The old rows are needed to erase the last trace and the new ones to draw the next. This has
    // to be worked out before shownYs is overwritten.
    const auto rows = unite (rowsReached (shownYs), rowsReached (ys)).getIntersectionWith ({ 0, image.getHeight() });
    shownYs = ys;
    shownAlphas = alphas;
    if (rows.isEmpty())
        return;

    const juce::Rectangle<int> redrawn (0, rows.getStart(), image.getWidth(), rows.getLength());
    // Drawing blends onto what is there, so without restoring the rows first the translucent fill
    // would grow denser with each update.
    restore (redrawn.getX(), redrawn.getRight(), redrawn.getY(), redrawn.getBottom());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    drawRows (data, rows);
    // The restored rows have lost their overlay, so it is blended again, but only there: the other
    // rows still have it, and a second pass would darken them.
    if (overlay.isValid())
        blendOverlay (data, juce::Image::BitmapData (overlay, juce::Image::BitmapData::readOnly), redrawn);
    repaintPixels (redrawn);
}

namespace
{
// Where a pen of radius `radius` drawn from p to q crosses the vertical line at x: the rows between
// `top` and `bottom` (widened to take them in). The pen's track is the two round ends and the
// band between them.
void penRows (HistoryPicture::Point p, HistoryPicture::Point q, float radius, float x, float& top, float& bottom)
{
    const auto take = [&] (float y)
    {
        top = std::min (top, y);
        bottom = std::max (bottom, y);
    };
    for (const auto end : { p, q })
        if (const float dx = x - end.x; std::abs (dx) <= radius)
        {
            // Half the height of the round end at this x: with radius 1 and dx 0.6, dy is 0.8.
            const float dy = std::sqrt (radius * radius - dx * dx);
            take (end.y - dy);
            take (end.y + dy);
        }

    const float length = std::hypot (q.x - p.x, q.y - p.y);
    // Two equal points have no direction to divide by, and the round ends above already cover
    // them.
    if (length <= 0.0f)
        return;
    // The normal of the segment, scaled to the radius. From (0, 0) to (3, 4) with radius 1 it is
    // (-0.8, 0.6).
    const float nx = -(q.y - p.y) / length * radius, ny = (q.x - p.x) / length * radius;
    const HistoryPicture::Point corners[] = { { p.x + nx, p.y + ny }, { q.x + nx, q.y + ny }, { q.x - nx, q.y - ny }, { p.x - nx, p.y - ny } };
    for (int k = 0; k < 4; ++k)
    {
        const auto a = corners[k], b = corners[(k + 1) % 4];
        if (x < std::min (a.x, b.x) || x > std::max (a.x, b.x))
            continue;
        // A vertical side lies along the line at x, so both its ends count; interpolating would
        // divide by zero.
        if (b.x == a.x)
        {
            take (a.y);
            take (b.y);
        }
        else
        {
            take (a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x));
        }
    }
}
} // namespace

// The points must not go back in x, because the columns are walked once from left to right.
// alsoRow adds a level line at that height, in 1/256 pixels, over the whole width; a negative
// value means none.
void HistoryPicture::strokeRun (const juce::Image::BitmapData& data, const Point* run, int count, float halfWidth, juce::PixelARGB colour,
                                juce::Range<int> rows, int alsoRow)
{
    if (count < 2)
        return;
    // Each column is looked at along four vertical lines; a row's cover is the mean of theirs,
    // so a steep stroke shares its width between the columns it crosses. Strokes that overlap
    // add up, as the renderer's edge tables do.
    constexpr int lines = 4;
    const int half = toSubpixels (halfWidth);
    int segment = 0;
    for (int x = (int) std::floor (run[0].x - halfWidth); x < (int) std::ceil (run[count - 1].x + halfWidth); ++x)
    {
        // Segments wholly left of this column are dropped for good, so each column looks only at
        // the few near it. The last segment is kept, so segment + 1 stays a valid index.
        while (segment < count - 2 && std::max (run[segment].x, run[segment + 1].x) + halfWidth < (float) x)
            ++segment;
        std::array<int, lines> tops {}, bottoms {};
        int first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
        for (int l = 0; l < lines; ++l)
        {
            // The four lines lie at 1/8, 3/8, 5/8 and 7/8 of the column.
            const float at = (float) x + ((float) l + 0.5f) / (float) lines;
            float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
            for (int k = segment; k < count - 1 && std::min (run[k].x, run[k + 1].x) - halfWidth <= at; ++k)
                penRows (run[k], run[k + 1], halfWidth, at, top, bottom);
            tops[(size_t) l] = top <= bottom ? toSubpixels (top) : 0;
            bottoms[(size_t) l] = top <= bottom ? toSubpixels (bottom) : 0;
            if (top <= bottom)
            {
                first = std::min (first, tops[(size_t) l] >> 8);
                last = std::max (last, bottoms[(size_t) l] >> 8);
            }
        }
        if (alsoRow >= 0)
        {
            first = std::min (first, (alsoRow - half) >> 8);
            last = std::max (last, (alsoRow + half) >> 8);
        }
        if (first > last || x < 0 || x >= data.width)
            continue;

        for (int row = std::max ({ first, rows.getStart(), 0 }); row <= std::min ({ last, rows.getEnd() - 1, data.height - 1 }); ++row)
        {
            int level = 0;
            for (int l = 0; l < lines; ++l)
                level += rowLevel (tops[(size_t) l], bottoms[(size_t) l], row);
            level /= lines;
            // The level line crosses the full column, so it is added after the mean. The sum can
            // pass 255, hence the cap below.
            if (alsoRow >= 0)
                level += rowLevel (alsoRow - half, alsoRow + half, row);
            blend (*pixelAt (data, x, row), colour, std::min (level, 255));
        }
    }
}

//==============================================================================
void GainReductionPicture::show (const float* reductions, float fullScale)
{
    // reductions must hold as many values as ys. At a full scale of 12, a reduction of 3 lies a
    // quarter of the way down; values outside the scale stay on the plot's edge.
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = plotArea.getY() + juce::jlimit (0.0f, 1.0f, reductions[i] / fullScale) * plotArea.getHeight();
    showPoints();
}

juce::Range<int> GainReductionPicture::rowsReached (const std::vector<float>& surfaceYs) const
{
    // The fill and outline start at the plot's top whatever the values, so only the deepest point
    // decides how far down to redraw.
    const float deepest = *std::max_element (surfaceYs.begin(), surfaceYs.end());
    const float pen = 0.5f * gainReductionLineWidth * scale();
    return { (int) std::floor (toPictureY (plotArea.getY()) - pen) - 1, (int) std::ceil (toPictureY (deepest) + pen) + 1 };
}

void GainReductionPicture::drawRows (const juce::Image::BitmapData& data, juce::Range<int> rows) const
{
    const auto& line = picturePoints();
    const float left = line.front().x, right = line.back().x, top = toPictureY (plotArea.getY());

    // The area between the top edge and the line.
    const auto fill = colour.withAlpha (0.35f).getPixelARGB();
    size_t k = 0;
    for (int x = (int) std::floor (left); x < (int) std::ceil (right); ++x)
    {
        // The first and last columns may be only partly inside the plot. Clamping their centre
        // keeps the interpolation between real points, and columnCoverage thins the fill there.
        const float centre = juce::jlimit (left, right, (float) x + 0.5f);
        while (k + 2 < line.size() && line[k + 1].x < centre)
            ++k;
        const auto& p = line[k];
        const auto& q = line[k + 1];
        // Where two points share an x, the first one's height is used instead of dividing by zero.
        const float y = q.x > p.x ? p.y + (q.y - p.y) * (centre - p.x) / (q.x - p.x) : p.y;
        blendSpan (data, x, toSubpixels (top), toSubpixels (y), fill, columnCoverage (x, left, right), rows.getStart(), rows.getEnd());
    }

    // The outline: down the left edge, along the line, up the right edge and back along the top.
    outline.clear();
    outline.push_back ({ left, top });
    outline.insert (outline.end(), line.begin(), line.end());
    outline.push_back ({ right, top });
    // The way back along the top would reverse the x order that strokeRun needs, so that edge is
    // passed as alsoRow.
    strokeRun (data, outline.data(), (int) outline.size(), 0.5f * gainReductionLineWidth * scale(), colour.getPixelARGB(), rows,
               toSubpixels (top));
}

//==============================================================================
juce::Range<int> PitchRollPicture::rowsReached (const std::vector<float>& surfaceYs) const
{
    float highest = -1.0f, lowest = -1.0f;
    for (const float y : surfaceYs)
        if (y >= 0.0f)
        {
            highest = highest < 0.0f ? y : std::min (highest, y);
            lowest = std::max (lowest, y);
        }
    // With no point present there is nothing to draw, and the empty range lets showPoints stop
    // early.
    if (highest < 0.0f)
        return {};
    // The wider of line and dot sets the margin, so neither leaves stray pixels outside the
    // redrawn rows.
    const float reach = 0.5f * std::max (rollLineWidth, rollDotSize) * scale();
    return { (int) std::floor (toPictureY (highest) - reach) - 1, (int) std::ceil (toPictureY (lowest) + reach) + 1 };
}

void PitchRollPicture::drawRows (const juce::Image::BitmapData& data, juce::Range<int> rows) const
{
    const auto& trace = picturePoints();
    const int count = (int) trace.size();

    // The dots first, the line over them.
    const float dot = 0.5f * rollDotSize * scale();
    for (int i = 0; i < count; ++i)
    {
        const auto p = trace[(size_t) i];
        if (p.y < 0.0f)
            continue;
        const auto colour = dotColour.withAlpha (alphas[(size_t) i]).getPixelARGB();
        for (int x = (int) std::floor (p.x - dot); x < (int) std::ceil (p.x + dot); ++x)
            blendSpan (data, x, toSubpixels (p.y - dot), toSubpixels (p.y + dot), colour, columnCoverage (x, p.x - dot, p.x + dot),
                       rows.getStart(), rows.getEnd());
    }

    const auto line = lineColour.getPixelARGB();
    // Splits the trace at missing points so that the line does not bridge a gap. Heights of -1,
    // 40, 42, -1, 50 give one stroke from 40 to 42; the lone 50 is too short for strokeRun and
    // shows only its dot.
    for (int start = 0; start < count;)
    {
        if (trace[(size_t) start].y < 0.0f)
        {
            ++start;
            continue;
        }
        int end = start;
        while (end < count && trace[(size_t) end].y >= 0.0f)
            ++end;
        strokeRun (data, trace.data() + start, end - start, 0.5f * rollLineWidth * scale(), line, rows);
        start = end;
    }
}
