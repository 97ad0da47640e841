/*
 * Draws the favourite star as a vector path and wraps it in a button whose look is set from
 * outside. Both the button and the standalone drawable take their shape from starPath, so the two
 * match. Nothing here flips the flag on a click: setState stores the flag and colours, and
 * paintButton reads them at the next repaint.
 */
#include "ui/FavouriteStar.h"

namespace halvane
{
namespace
{
constexpr int numPoints = 5;
constexpr float innerRatio = 0.45f;
}

juce::Path starPath (juce::Rectangle<float> r)
{
    const auto centre = r.getCentre();
    const float outer = 0.5f * juce::jmin (r.getWidth(), r.getHeight());

    juce::Path star;
    // Ten vertices, 36 degrees apart, alternate between tips and notches. In a 16 x 16 box the
    // even ones lie 8 from the centre and the odd ones 3.6.
    for (int i = 0; i < 2 * numPoints; ++i)
    {
        // Angles run clockwise from straight up, so screen y grows as -cos.
        const float angle = juce::MathConstants<float>::pi * (float) i / (float) numPoints;
        const float radius = (i % 2 == 0) ? outer : outer * innerRatio;
        const juce::Point<float> vertex { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
        if (i == 0)
            star.startNewSubPath (vertex);
        else
            star.lineTo (vertex);
    }
    star.closeSubPath();
    return star;
}

std::unique_ptr<juce::Drawable> starIcon (juce::Colour colour, bool filled)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (starPath ({ 0.0f, 0.0f, 16.0f, 16.0f }));
    // A transparent fill leaves only the stroke, which gives the hollow star.
    icon->setFill (filled ? colour : juce::Colours::transparentBlack);
    icon->setStrokeFill (colour);
    icon->setStrokeThickness (1.2f);
    return icon;
}

FavouriteStar::FavouriteStar()
    : juce::Button ("Favourite")
{
    setTooltip ("Add / remove this preset from favourites");
    // Screen readers would otherwise announce only the button's name.
    setTitle (getTooltip());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

bool FavouriteStar::setState (bool isFavourite, juce::Colour newOnColour, juce::Colour newOffColour)
{
    // The colours are compared too, so a colour change alone still repaints.
    if (isFavourite == favourite && newOnColour == onColour && newOffColour == offColour)
        return false;

    favourite = isFavourite;
    onColour = newOnColour;
    offColour = newOffColour;
    repaint();
    return true;
}

void FavouriteStar::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto area = getLocalBounds().toFloat().withSizeKeepingCentre (16.0f, 16.0f);
    if (down)
        area = area.reduced (1.0f).translated (1.0f, 1.0f);  // a slight press, so the click is felt
    const auto star = starPath (area);

    if (favourite)
    {
        // A set star looks the same hovered or not; only the hollow one reacts to the pointer.
        g.setColour (onColour);
        g.fillPath (star);
        return;
    }
    g.setColour (highlighted ? onColour.withAlpha (0.8f) : offColour);
    g.strokePath (star, juce::PathStrokeType (1.4f));
}
} // namespace halvane
