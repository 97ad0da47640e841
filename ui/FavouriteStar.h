// The star beside the preset name that adds the current preset to the favourites.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace halvane
{
// A closed five-pointed star in r, its first vertex the top point.
juce::Path starPath (juce::Rectangle<float> r);

// The star in a 16 x 16 box, for menus and other places that take a Drawable.
std::unique_ptr<juce::Drawable> starIcon (juce::Colour colour, bool filled);

class FavouriteStar : public juce::Button
{
public:
    FavouriteStar();

    // Returns true when anything changed; the star repaints only then.
    bool setState (bool isFavourite, juce::Colour onColour, juce::Colour offColour);

    bool isFavourite() const { return favourite; }
    juce::Colour getOnColour() const { return onColour; }
    juce::Colour getOffColour() const { return offColour; }

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool favourite = false;
    juce::Colour onColour { juce::Colours::orange };
    juce::Colour offColour { juce::Colours::grey };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouriteStar)
};
} // namespace halvane
