/*
 * Keeps a changing picture cheap to show by holding two images in physical pixels: base, with what
 * paintUnder drew, and image, a copy with the live content on top. paint rebuilds both when the
 * scale or the key from underKey has changed, then copies image to the screen. Between rebuilds,
 * restore puts back parts of base and repaintPixels marks the area to show again. LiveArea instead
 * paints through its callback each time, and livePixels blends straight into image pixels.
 */
#include "ui/LivePicture.h"

#include <algorithm>
#include <cstring>

LivePicture::LivePicture()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);  // presses belong to the surface under it
}

bool LivePicture::isReady() const
{
    return image.isValid() && (underKey == nullptr || underKey() == builtKey);
}

void LivePicture::paint (juce::Graphics& g)
{
    // Clamped before the comparison; otherwise a scale outside the limits would differ from
    // pixelScale at each paint and force a rebuild.
    const float newScale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (newScale != pixelScale || ! isReady())
        rebuild (newScale);

    // Drawn in physical pixels at a whole-pixel position, the image is copied row by row, never resampled.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.addTransform (juce::AffineTransform::scale (1.0f / pixelScale));
    g.drawImageTransformed (image, juce::AffineTransform::translation ((float) area.getX() - (float) getX() * pixelScale,
                                                                       (float) area.getY() - (float) getY() * pixelScale));
}

void LivePicture::rebuild (float newScale)
{
    pixelScale = newScale;
    // Rounded outwards to whole pixels: x 10 to 111 at scale 1.5 is 15 to 166.5, which becomes 15
    // to 167.
    area = (getBounds().toFloat() * pixelScale).getSmallestIntegerContainer();
    // The new image is not cleared, so paintUnder has to cover all of it.
    if (base.getBounds() != area.withZeroOrigin())
        base = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Graphics g (base);
        g.addTransform (juce::AffineTransform::scale (pixelScale).translated ((float) -area.getX(), (float) -area.getY()));
        if (paintUnder != nullptr)
            paintUnder (g);
    }
    builtKey = underKey != nullptr ? underKey() : 0;
    // A real copy is needed: assigning a juce::Image shares its pixels, and drawAll would then
    // draw into base.
    image = base.createCopy();
    drawAll();
}

void LivePicture::repaintPixels (juce::Rectangle<int> pictureRect)
{
    if (pictureRect.isEmpty())
        return;
    const auto surfaceRect = (pictureRect.translated (area.getX(), area.getY()).toFloat() / pixelScale).getSmallestIntegerContainer();
    repaint (surfaceRect - getPosition());
}

// The end coordinates are exclusive. The row copy relies on both images having the same size and
// pixel format.
void LivePicture::restore (int x1, int x2, int y1, int y2)
{
    x1 = std::max (x1, 0);
    x2 = std::min (x2, image.getWidth());
    y1 = std::max (y1, 0);
    y2 = std::min (y2, image.getHeight());
    if (x1 >= x2 || y1 >= y2)
        return;
    const juce::Image::BitmapData from (base, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
    for (int y = y1; y < y2; ++y)
        std::memcpy (to.getPixelPointer (x1, y), from.getPixelPointer (x1, y), (size_t) ((x2 - x1) * to.pixelStride));
}

LiveArea::LiveArea()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void LiveArea::paint (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::translation ((float) -getX(), (float) -getY()));
    if (paintArea != nullptr)
        paintArea (g);
}

namespace livePixels
{
void blendSpan (const juce::Image::BitmapData& data, int x, int y1, int y2, juce::PixelARGB colour, int coverage,
                int clipTop, int clipBottom)
{
    if (y2 <= y1 || x < 0 || x >= data.width || coverage <= 0)
        return;
    // y1 and y2 are in 1/256 pixel. From 384 to 896 covers rows 1 to 3; the - 1 below keeps a span
    // ending exactly at 768 out of row 3.
    const int first = std::max ({ 0, clipTop, y1 >> 8 });
    const int last = std::min ({ data.height, clipBottom, ((y2 - 1) >> 8) + 1 });
    auto* pixel = data.getPixelPointer (x, std::max (first, 0));
    for (int row = first; row < last; ++row, pixel += data.lineStride)
    {
        const int level = rowLevel (y1, y2, row);
        blend (*reinterpret_cast<juce::PixelRGB*> (pixel), colour, coverage >= subpixels ? level : (level * coverage) >> 8);
    }
}

void blendOverlay (const juce::Image::BitmapData& target, const juce::Image::BitmapData& overlay, juce::Rectangle<int> area)
{
    area = area.getIntersection ({ std::min (target.width, overlay.width), std::min (target.height, overlay.height) });
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* from = reinterpret_cast<const juce::PixelARGB*> (overlay.getLinePointer (y)) + area.getX();
        auto* to = target.getPixelPointer (area.getX(), y);
        for (int x = area.getX(); x < area.getRight(); ++x, ++from, to += target.pixelStride)
            if (from->getAlpha() != 0)
                reinterpret_cast<juce::PixelRGB*> (to)->blend (*from);
    }
}
} // namespace livePixels
