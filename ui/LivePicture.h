#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// A live part of a page (scope, gain-reduction history, pitch roll, meter) kept as an RGB image at
// the physical pixel scale in use. Its owner writes the pixels that change and repaints only those;
// showing it is one image copy, and being opaque it keeps the page under it out of every repaint.
class LivePicture : public juce::Component
{
public:
    LivePicture();

    // What lies under the live drawing, painted in the surface's coordinates, and a key that
    // changes whenever that painting would: the base is painted anew when the key or scale changes.
    std::function<void (juce::Graphics&)> paintUnder;
    std::function<std::uint64_t()> underKey;

    // Whether the image stands at the scale and key of the last paint; a picture that is not ready
    // is repainted whole and draws itself in full when it is painted.
    bool isReady() const;

    // Drops the image: the next paint draws the picture in full from the data as it stands (a
    // page shown again must not flash what it showed when it was left).
    void invalidate() { image = {}; }

    void paint (juce::Graphics&) override;

    // The picture's pixel scale and where its image sits in the surface's physical pixels.
    float scale() const { return pixelScale; }
    juce::Rectangle<int> pixelArea() const { return area; }

    // Picture rows and columns of a surface position.
    float toPictureX (float x) const { return x * pixelScale - (float) area.getX(); }
    float toPictureY (float y) const { return y * pixelScale - (float) area.getY(); }

    // Repaints a rectangle of picture pixels.
    void repaintPixels (juce::Rectangle<int> pictureRect);

protected:
    // Draws everything live onto a fresh copy of the base.
    virtual void drawAll() = 0;

    // Brings the rows [y1, y2) of the columns [x1, x2) back to the base.
    void restore (int x1, int x2, int y1, int y2);

    juce::Image base, image;

private:
    void rebuild (float newScale);

    float pixelScale = 0.0f;
    juce::Rectangle<int> area;  // the bounds in physical pixels, on the surface's pixel grid
    std::uint64_t builtKey = 0;
};

// A small live part of a page (a meter, a readout) that repaints alone: opaque, it paints the page
// frame under it and its own drawing, and keeps the rest of the page out of its repaints.
class LiveArea : public juce::Component
{
public:
    LiveArea();

    // Paints the area, in the surface's coordinates.
    std::function<void (juce::Graphics&)> paintArea;

    void paint (juce::Graphics&) override;
};

// Writing pixels: vertical positions are kept in 1/256 of a pixel, as JUCE's renderer rasterises.
namespace livePixels
{
constexpr int subpixels = 256;

inline int toSubpixels (float pixels) { return juce::roundToInt (pixels * (float) subpixels); }

// How much (0..255) of pixel row `row` a vertical span from y1 to y2 (subpixels) covers.
inline int rowLevel (int y1, int y2, int row)
{
    const int overlap = std::min (y2, (row + 1) * subpixels) - std::max (y1, row * subpixels);
    return juce::jlimit (0, 255, overlap);
}

// The rows of both ranges and between them; an empty range adds nothing.
inline juce::Range<int> unite (juce::Range<int> a, juce::Range<int> b)
{
    if (a.isEmpty())
        return b;
    return b.isEmpty() ? a : a.getUnionWith (b);
}

inline juce::PixelRGB* pixelAt (const juce::Image::BitmapData& data, int x, int y)
{
    return reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y));
}

// Blends a premultiplied colour into a pixel at a coverage of `level` (0..255).
inline void blend (juce::PixelRGB& pixel, juce::PixelARGB colour, int level)
{
    if (level >= 255)
        pixel.blend (colour);
    else if (level > 0)
        pixel.blend (colour, (juce::uint32) level);
}

// Blends a vertical span of column x from y1 to y2 (subpixels), `coverage` (of 256) being the
// share of the column's width it covers, clipped to rows [clipTop, clipBottom).
void blendSpan (const juce::Image::BitmapData&, int x, int y1, int y2, juce::PixelARGB colour, int coverage,
                int clipTop, int clipBottom);

// A premultiplied ARGB overlay blended over the same rectangle of an RGB image.
void blendOverlay (const juce::Image::BitmapData& target, const juce::Image::BitmapData& overlay, juce::Rectangle<int> area);
} // namespace livePixels
