#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// One colour theme of the editor.
struct TdrTheme
{
    const char* name;
    juce::Colour accent, soft, backgroundCentre, backgroundEdge, panel, border, muted;
};

inline constexpr int numThemes = 3;
extern const std::array<TdrTheme, numThemes> themes;

// The editor's look: a six-colour palette, the embedded display font and the drawing of buttons,
// knobs, linear sliders and combo boxes. Controls it does not draw keep JUCE's drawing, recoloured
// through the colour ids that setAccent sets.
class TdrLook : public juce::LookAndFeel_V4
{
public:
    // Status toggles are green when on and red when off, whatever the theme.
    static inline const juce::Colour green { 0xFF55D69C };
    static inline const juce::Colour red { 0xFFED6C78 };

    TdrLook();

    // Stores the accent and re-derives every framework colour id from the current palette.
    void setAccent (juce::Colour newAccent);

    // Takes a theme's palette (the background colours are the editor's to paint).
    void setPalette (const TdrTheme& theme);

    // The display font at a height as Linux's FreeType measures it (the font's horizontal header):
    // its capitals are equally tall on every system.
    juce::Font displayFont (float height) const;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minPos, float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    juce::Colour accent { 0xFFA3C940 };
    juce::Colour soft { 0xFF8FA89A };
    juce::Colour panel { 0xFF15201A };
    juce::Colour border { 0xFF26382E };
    juce::Colour text { 0xFFE8F0EC };
    juce::Colour muted { 0xFF7C9085 };
    juce::Typeface::Ptr typeface;

private:
    float displayScale = 1.0f;  // of the asked height, where the system sizes the font differently

    // A button marked with the "status" property shows on/off in green/red.
    static bool isStatusToggle (const juce::Button& button);

    JUCE_DECLARE_NON_COPYABLE (TdrLook)
};
